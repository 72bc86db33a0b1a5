// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The classic two-image update: Bluetooth firmware and voice prompts over the long framing, an
// optional press-and-hold button check, apply, and the wait for the restarted headset. Four
// handler keys share it and differ in the button check, the prompts and the waits.
#include <cstdint>

#include "procedures/device_handler.hpp"

namespace zr {

int update_firmware_hd14(std::uint16_t product_id, const firmware_source* source);
int update_firmware_hd16(std::uint16_t product_id, const firmware_source* source);
int update_firmware_hd17(std::uint16_t product_id, const firmware_source* source);
int update_firmware_hd18(std::uint16_t product_id, const firmware_source* source);

// hd_17's version reader: "%d.%d.%d" for kinds 1 and 2, "%d.%d" otherwise, without the "v"
// and the build number.
int read_version_hd17(std::uint16_t product_id, char* buf, int size);

}  // namespace zr
