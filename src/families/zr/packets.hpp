// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ZR family's answers that its procedure and the emulated headset both read, declared once.
// Fields are counted in result bytes; the button state and the images are the shared long
// framing's (device/answer.hpp, procedures/transfers.hpp).
#include <cstdint>

namespace zr::zr_packets {

// COMMAND_GET_DFU_RESULT after an apply: result byte 0 is this value when the new images took
// (the shared apply_and_read_result reads it).
inline constexpr std::uint8_t kApplySucceeded = 1;

}  // namespace zr::zr_packets
