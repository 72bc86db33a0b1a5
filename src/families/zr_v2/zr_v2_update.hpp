// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The second-generation ZR family (hd_20 .. hd_27): one update for all eight keys, with a
// mesh-module step for the products whose headset carries one, and the family's readers.
#include <cstdint>

#include "families/zr_v2/packets.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

// The products whose headset carries a mesh module, and the product ID the module appears
// under in mesh mode: the update writes the module first.
struct mesh_product {
  std::uint16_t headset;
  std::uint16_t module;
};
inline constexpr mesh_product kMeshProducts[] = {
    {0x3150, 0x3160},
    {0x3161, 0x3160},
    {0x6500, 0x6501},
    {0x6510, 0x6511},
};

// The product ID under which a headset's mesh module appears in mesh mode, or 0 when the
// product has none.
std::uint16_t mesh_module_product(std::uint16_t product_id);

// Slot 6 of hd_20 .. hd_27.
int update_firmware_v2(std::uint16_t product_id, const firmware_source* source);

// Slot 1 of hd_20 and hd_21: the headset's version, read in mesh mode.
int read_mesh_mode_version(std::uint16_t product_id, char* buf, int size);
// Slot 3 of hd_20 and hd_21: the mesh module's version, "v%d.%d.%dbuild%d".
int read_mesh_version(std::uint16_t product_id, char* buf, int size);
// Slot 4 of hd_27: twelve address bytes as 24 upper-case hex digits.
int read_long_bt_address(std::uint16_t product_id, char* buf, int size);
// Slot 0 of hd_25: the name record, cut before a trailing " v<digit>..." version.
int read_model_name_hd25(std::uint16_t product_id, char* buf, int size);

}  // namespace zr
