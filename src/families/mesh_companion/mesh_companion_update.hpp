// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh-companion family (hd_28 .. hd_32): a long-framing headset whose mesh module is
// always on USB as 0x3220 (report framing). The module is updated first, through its own
// device and with nothing said to the headset; then the headset takes its Bluetooth firmware
// as a flagged image, applies it and reports the result.
#include <cstdint>

#include "procedures/device_handler.hpp"

namespace zr {

// Slot 6 of hd_28 .. hd_32.
int update_firmware_mesh_companion(std::uint16_t product_id, const firmware_source* source);

// Slot 3 of hd_28 .. hd_32: the module's version, the same for every product ID. -10 when the
// module is missing; buf is left as it was on any failure.
int read_module_version_mesh_companion(std::uint16_t product_id, char* buf, int size);

}  // namespace zr
