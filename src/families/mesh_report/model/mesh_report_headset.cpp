// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/mesh_report/model/mesh_report_headset.hpp"

namespace zr::emu {

// Hands a new module to the base class, then points mesh at that same object under its concrete
// type; the cast relies on the base being built first.
mesh_report_headset::mesh_report_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : mesh_headset(vendor_id, product_id,
                   path.empty() ? "emu/mesh_report_headset/" + std::to_string(product_id) : std::move(path),
                   std::make_shared<mesh_report_module>(vendor_id)),
      mesh(std::static_pointer_cast<mesh_report_module>(module_)) {}

}  // namespace zr::emu
