// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh-companion headset (hd_28 .. hd_32): a ZR-V2 headset (the flagged image transfer)
// with the 0x3220 module beside it, whose apply needs nothing from the headset. Plug
// `companion` alongside the headset.
#include <cstdint>
#include <memory>
#include <string>

#include "emulator/models/mesh_modules.hpp"
#include "families/zr_v2/model/zr_v2_headset.hpp"

namespace zr::emu {

class mesh_companion_headset : public zr_v2_headset {
 public:
  mesh_companion_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {});

  std::shared_ptr<mesh_report_module> companion;
};

}  // namespace zr::emu
