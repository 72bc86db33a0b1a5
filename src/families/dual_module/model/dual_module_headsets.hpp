// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Headsets with two Bluetooth chips (hd_01: 0x4210 and 0x4220; the PWX line hd_19: 0x4530 and
// 0x4540), each chip its own device on the bus in the long framing.
//
// A module takes only its own images, in index order, each closed by an end command that repeats
// the last chunk; the apply (0x08) needs all of them. After the apply a module stays on the bus
// for a while, then restarts under its own delay (or never, by its headset faults) and comes
// back with its new version. The PWX modules also report the apply's result (0x0A).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/bus.hpp"
#include "emulator/models/common.hpp"

namespace zr::emu {

class dual_module : public long_framing_headset {
 public:
  dual_module(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {});

  // The image indexes this module takes; the apply needs every one of them.
  std::vector<int> images_taken{0};
  // Whether the module answers records 0x1D (name) and 0x05 (variant); others refuse record reads.
  bool answers_records = false;
  std::uint8_t variant = 0;
  // Record 0x05's count of 16-bit units: the variant byte is the second result byte when it
  // is not 0, the first when it is.
  std::uint8_t variant_units = 1;
  // Firmware without the variant record: the name is answered, record 0x05 refused.
  bool refuse_variant_record = false;
  // The PWX modules answer 0x0A with the last apply's result.
  bool answers_result = false;
  std::uint8_t apply_result = 1;                // the result of every apply ...
  std::map<int, std::uint8_t> result_of_apply;  // ... unless given here by its number (1 = first)
  std::int64_t apply_answer_ms = 300;           // the apply's answer comes after its image check
  std::int64_t linger_ms = 1500;                // on the bus after the apply before it restarts

  int applies() const { return applies_; }
  // Images completed since the last restart, in the order they were completed.
  const std::vector<int>& image_order() const { return image_order_; }
  // The images the module runs: those of its last apply that succeeded.
  const std::map<int, std::vector<std::uint8_t>>& installed_images() const { return installed_; }
  std::uint8_t last_result() const override { return last_result_; }

 protected:
  reply on_long_command(const std::uint8_t* cmd, std::size_t len) override;
  reply on_family_command(const std::uint8_t* cmd, std::size_t len) override;

 private:
  bool takes(int index) const;
  reply variant_record() const;

  int applies_ = 0;
  std::vector<int> image_order_;
  std::map<int, std::vector<std::uint8_t>> installed_;
  std::uint8_t last_result_ = 0;
};

// The two modules of one headset.
struct dual_module_headset {
  std::shared_ptr<dual_module> primary;
  std::shared_ptr<dual_module> secondary;
  // Plugs both, primary first.
  void plug(emulated_bus& bus) const;
};

// hd_01: the primary takes image 0, the secondary images 0 and 1 and answers the records.
dual_module_headset make_dual_module_headset(std::uint16_t vendor_id);
// hd_19: as hd_01 without the records, and both modules report their apply results.
dual_module_headset make_pwx_headset(std::uint16_t vendor_id);

}  // namespace zr::emu
