// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The classic two-image update: Bluetooth firmware and voice prompts over the long framing, an
// optional press-and-hold button check, apply, and the wait for the restarted headset. Four
// handler keys share it and differ in the button check, the prompts and the waits.
#include <cstdint>

#include "procedures/device_handler.hpp"

namespace zr {

// The products whose step differs from the rest of their key's: hd_18 and hd_17 skip the
// button check for theirs, hd_16 and hd_18 show the "[-]" prompt for theirs.
inline constexpr std::uint16_t kHd18NoButton[] = {0x3050, 0x3070, 0x3080, 0x4050, 0x5424, 0x5426, 0x5428, 0x5430,
                                                  0x5432, 0x5534, 0x5564, 0x5570, 0x5720, 0x6310, 0x6320, 0x6330};
inline constexpr std::uint16_t kHd17NoButton[] = {0x5534, 0x5538};
inline constexpr std::uint16_t kHd16Prompted[] = {0x5610, 0x5611, 0x5612, 0x5620, 0x5621, 0x6210};
inline constexpr std::uint16_t kHd18Prompted = 0x5520;

int update_firmware_hd14(std::uint16_t product_id, const firmware_source* source);
int update_firmware_hd16(std::uint16_t product_id, const firmware_source* source);
int update_firmware_hd17(std::uint16_t product_id, const firmware_source* source);
int update_firmware_hd18(std::uint16_t product_id, const firmware_source* source);

// hd_17's version reader: "%d.%d.%d" for kinds 1 and 2, "%d.%d" otherwise, without the "v"
// and the build number.
int read_version_hd17(std::uint16_t product_id, char* buf, int size);

}  // namespace zr
