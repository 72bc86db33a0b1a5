// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh-intercom modules that a headset shows as a second HID device of its own: what every
// such module keeps (mesh_module_base, its headset's apply window), and mesh_report_module,
// product 0x3220 on the report framing, which two families carry: version, the block download
// with CRC acknowledgements, a bare apply report that restarts it, the IM501 check and the two
// voice-trigger steps. The long-framing family's 0x3120 module derives from the same base
// (families/mesh_long/model/). Both are companion IDs, so discovery never reports them as the
// headset.
#include <cstdint>
#include <memory>
#include <vector>

#include "emulator/models/common.hpp"
#include "families/mesh_report/packets.hpp"

namespace zr::emu {

inline constexpr std::uint16_t kMeshReportModuleId = mesh_report::kModuleProduct;

// What the headset and its module saw of one mesh apply, in order: module_back is the module
// on the bus again after its restart, so an end sent before the host waited for it shows.
enum class mesh_event { apply_begin, module_apply, module_back, apply_end };

// The window the headset opens for its module's apply. A module whose headset requires it
// refuses an apply outside the window; the headset refuses an end without a begin.
struct mesh_apply_gate {
  bool required = false;
  bool open = false;
  std::vector<mesh_event> events;
};

// State both modules keep beyond the headset model's images.
class mesh_module_base : public headset_model {
 public:
  using headset_model::headset_model;

  // How long the module's own restart keeps it off the bus: longer than the 5 s the host
  // sleeps first, so the host's reconnect polls are needed.
  std::int64_t module_restart_ms = 8'000;
  // The voice-trigger processor's firmware is loaded (cleared when image 1 starts, set by a
  // good image 1 unless im501_fails_to_load).
  bool im501_loaded = false;
  bool im501_fails_to_load = false;

  // The mesh firmware taken by the last apply (empty before any), and how many applies ran.
  const std::vector<std::uint8_t>& firmware() const { return firmware_; }
  int module_applies() const { return applies_; }
  // Whether the module is between its apply and the end of its restart; for good when the
  // headset fault plan's never_returns or lost_at_restart (counted in applies) keeps it away.
  bool restarting() const { return restarting_; }
  // The headset was switched off and on: a restart that never ended is over, and the module
  // runs what its last apply took.
  void power_on();

  // Set by the headset that owns the module.
  std::shared_ptr<mesh_apply_gate> gate;

 protected:
  // The apply: refused outside the headset's window; otherwise the firmware is taken and the
  // module restarts, ending it with version_after_update, back on the bus when may_return().
  bool apply_allowed(std::string& why) const;
  void apply(std::int64_t grace_ms);
  virtual bool may_return() const { return true; }
  // Called when an image is complete; image 1 loads the voice-trigger processor.
  void image_complete(int index);

 private:
  std::vector<std::uint8_t> firmware_;
  int applies_ = 0;
  bool restarting_ = false;
};

class mesh_report_module : public mesh_module_base {
 public:
  mesh_report_module(std::uint16_t vendor_id, std::uint16_t product_id = kMeshReportModuleId, std::string path = {});

  // How long the IM501 check and a voice-trigger step take to answer (the host waits 5 s and
  // 1 s for them), and the faults of those steps: a step (0 or 1) answering 0, or refused.
  std::int64_t check_im501_ms = 2'000;
  std::int64_t voice_trigger_ms = 600;
  int failing_voice_trigger_step = -1;
  int refused_voice_trigger_step = -1;
  // Faults of the download: this chunk's acknowledgement carries another CRC; the block's
  // CRC is rejected however right it is.
  int wrong_crc_chunk = -1;
  bool reject_block_crc = false;

  // The steps asked, in order (0 and 1 for the voice-trigger steps, 0x47 for the check).
  const std::vector<int>& checks() const { return checks_; }
  std::uint8_t start_parameter() const { return start_parameter_; }

 protected:
  reply on_report_command(const std::uint8_t* report, std::size_t len) override;

 private:
  reply handle(const std::uint8_t* report);
  reply on_chunk(const std::uint8_t* report);
  reply on_done(const std::uint8_t* report);

  std::uint8_t start_parameter_ = 0;
  std::vector<std::uint8_t> bytes_;
  bool short_chunk_seen_ = false;
  int chunk_number_ = 0;
  bool block_ready_ = false;
  std::vector<int> checks_;
};

}  // namespace zr::emu
