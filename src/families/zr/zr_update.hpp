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

// The built-in products: hd_03 switches them into download mode (COMMAND_DOWNLOAD_MODE); any
// other product of hd_03 is sent COMMAND_GET_BUTTON_STATE instead.
inline constexpr std::uint16_t kBuiltinZrProducts[] = {0x5410, 0x5412, 0x5414, 0x5418};
bool is_builtin_zr_product(std::uint16_t product_id);

}  // namespace zr
