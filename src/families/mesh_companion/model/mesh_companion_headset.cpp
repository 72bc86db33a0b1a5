// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/mesh_companion/model/mesh_companion_headset.hpp"

namespace zr::emu {

mesh_companion_headset::mesh_companion_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : zr_v2_headset(vendor_id, product_id,
                    path.empty() ? "emu/mesh_companion/" + std::to_string(product_id) : std::move(path)),
      companion(std::make_shared<mesh_report_module>(vendor_id)) {
  name = u"Mesh Companion Headset";
}

}  // namespace zr::emu
