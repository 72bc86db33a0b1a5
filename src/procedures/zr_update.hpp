// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ZR family's update: a switch into download mode, the two images over the long framing,
// apply, the wait for the restart and the headset's own result. hd_15 is the variant without
// the mode switch that asks for a held button before it applies.
#include <cstdint>

#include "procedures/device_handler.hpp"

namespace zr {

int update_firmware_hd03(std::uint16_t product_id, const firmware_source* source);
int update_firmware_hd15(std::uint16_t product_id, const firmware_source* source);

// The products that take the download-mode command; any other product of hd_03 is sent 0x0D.
bool is_builtin_zr_product(std::uint16_t product_id);

}  // namespace zr
