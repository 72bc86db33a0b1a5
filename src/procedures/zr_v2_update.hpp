// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The second-generation ZR family (hd_20 .. hd_27): one update for all eight keys, with a
// mesh-module step for the products whose headset carries one, and the family's readers.
#include <cstdint>

#include "procedures/device_handler.hpp"

namespace zr {

inline constexpr std::uint8_t COMMAND_MESH_MODE_ON = 0x0F;
inline constexpr std::uint8_t COMMAND_MESH_MODE_OFF = 0x10;
inline constexpr std::uint8_t kNameRecord = 0x3C;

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
