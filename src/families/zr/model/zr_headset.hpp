// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A ZR headset (hd_03, and the button-confirmed hd_15 kind): a switch into download mode that
// re-enumerates under the same product ID, two images, apply with a restart, and the result of
// the update (command 0x0A) afterwards.
#include "emulator/models/common.hpp"

namespace zr::emu {

class zr_headset : public long_framing_headset {
 public:
  enum class mode { normal, download };

  zr_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {});

  // Built-in ZR products write images only in download mode; other kinds in normal mode too.
  bool needs_download_mode = true;
  // How long the mode switch keeps the headset off the bus.
  std::int64_t mode_switch_ms = 3'000;
  // The mode switch resets the headset before it can answer.
  bool mode_switch_unanswered = false;
  // The result byte that command 0x0A reports after the next apply (1: success).
  std::uint8_t apply_result = 1;

  mode current_mode() const { return mode_; }
  // The result byte of the last apply (0 before any).
  std::uint8_t last_result() const override { return last_result_; }

 protected:
  reply on_family_command(const std::uint8_t* cmd, std::size_t len) override;
  bool accepts_images() const override { return mode_ == mode::download || !needs_download_mode; }

 private:
  mode mode_ = mode::normal;
  std::uint8_t last_result_ = 0;
};

}  // namespace zr::emu
