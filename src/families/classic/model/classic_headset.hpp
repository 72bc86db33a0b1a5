// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A headset of the classic two-image family (hd_14, hd_16, hd_17, hd_18): two images in normal
// mode, the confirmation button, apply with a restart.
#include "emulator/models/common.hpp"

namespace zr::emu {

class classic_headset : public long_framing_headset {
 public:
  classic_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {});

  int applies() const { return applies_; }

 protected:
  reply on_family_command(const std::uint8_t* cmd, std::size_t len) override;

 private:
  int applies_ = 0;
};

}  // namespace zr::emu
