// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A voice-prompt-comparing headset (hd_41): the ZR-V2 headset's flagged reception, taken for
// both of its images under the same start command. The headset knows what an image installs
// from the image itself; here a test registers what each image's bytes install. The version
// answer carries the voice-prompt version after the firmware version (answer bytes 8-10). A mesh
// product shows its module on the short framing in mesh mode; a headset without a module takes
// the mesh-mode command and goes on as before, its flash still open to images.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "families/vp_compare/packets.hpp"
#include "families/zr_v2/model/zr_v2_headset.hpp"

namespace zr::emu {

using vp_version = vp_packets::vp_version;

// What an image installs once the headset is back from its apply with result 1.
struct image_effect {
  std::optional<version_bytes> firmware;
  std::optional<vp_version> voice_prompts;
};

// Faults of one update cycle: the image sent, its apply and the restart.
struct cycle_fault_plan {
  bool refuse_start = false;     // the start command gets a failing status
  int refuse_chunk = -1;         // this data chunk of the cycle (from 0) gets a failing status
  int unplug_after_chunks = -1;  // the cable is pulled after this many chunks of the cycle
  bool never_back = false;       // the cycle's restart takes the headset off the bus for good
  std::uint8_t result = 1;       // the result byte the cycle's apply reports
};

class vp_headset : public zr_v2_headset {
 public:
  // The result byte of an apply whose image no registration names.
  static constexpr std::uint8_t kUnknownImageResult = 2;

  vp_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {});

  vp_version voice_prompts{{1, 0, 0}};

  void register_image(std::vector<std::uint8_t> bytes, image_effect effect);
  // Keyed by cycle: 1 is the cycle of the first apply the headset takes, 2 the next.
  std::map<int, cycle_fault_plan> cycle_faults;
  int cycle() const { return restarts() + 1; }
  // The images whose apply took effect, in order.
  const std::vector<std::vector<std::uint8_t>>& installed() const { return installed_; }

 protected:
  reply on_long_command(const std::uint8_t* cmd, std::size_t len) override;
  void on_image_applied() override;

 private:
  cycle_fault_plan faults_now() const;
  reply on_chunk_faults();

  std::vector<std::pair<std::vector<std::uint8_t>, image_effect>> registered_;
  std::optional<std::pair<std::vector<std::uint8_t>, image_effect>> applying_;
  int chunks_this_cycle_ = 0;
  std::vector<std::vector<std::uint8_t>> installed_;
};

// The container this family's update takes: block 0 the Bluetooth firmware, its record naming
// the version it installs (1.3.0.0.7); block 1 the voice prompts, whose record carries their
// version a.b.c as build a, major b, minor c.
std::vector<std::uint8_t> vp_container(std::uint32_t product_id, const std::vector<std::uint8_t>& bt,
                                       const std::vector<std::uint8_t>& prompts, vp_version vp, bool with_magic = true);

}  // namespace zr::emu
