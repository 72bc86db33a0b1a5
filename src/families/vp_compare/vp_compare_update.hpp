// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The voice-prompt-comparing family (hd_41): the Bluetooth image and a restart, then the
// voice prompts in a second cycle only when the headset's voice-prompt version differs from
// the container's. Both images are located by the container's first two extended records.
#include <cstdint>

#include "procedures/device_handler.hpp"

namespace zr {

// Slot 6 of hd_41. Mesh products (0x3150, 0x3161, 0x6500, 0x6510) are left untouched with 0.
int update_firmware_vp(std::uint16_t product_id, const firmware_source* source);

}  // namespace zr
