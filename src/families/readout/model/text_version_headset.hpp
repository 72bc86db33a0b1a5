// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The readout headsets of hd_42 and hd_43: the long framing, whose version answer is a text.
#include <cstdint>
#include <string>

#include "emulator/models/common.hpp"

namespace zr::emu {

// Command 0x01 answers version_text from result byte 0, ending at a 0 byte when it is shorter
// than the 64 result bytes.
class text_version_headset : public long_framing_headset {
 public:
  text_version_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {});
  std::string version_text = "1.0.3";

 protected:
  reply on_long_command(const std::uint8_t* cmd, std::size_t len) override;
};

}  // namespace zr::emu
