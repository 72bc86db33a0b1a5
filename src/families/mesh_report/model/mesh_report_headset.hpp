// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report-framing mesh headset (hd_07 .. hd_13): the shared mesh headset with the 0x3220
// module, which is always present and never woken. Plug `mesh` alongside the headset.
#include <cstdint>
#include <memory>
#include <string>

#include "emulator/models/mesh_headsets.hpp"
#include "emulator/models/mesh_modules.hpp"

namespace zr::emu {

class mesh_report_headset : public mesh_headset {
 public:
  mesh_report_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {});

  std::shared_ptr<mesh_report_module> mesh;
};

}  // namespace zr::emu
