// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the result bytes of a long or short answer begin: behind the report ID, the command's
// code and the status. The families' packet layouts count their fields from here.
#include <cstddef>
#include <cstdint>

namespace zr {

inline constexpr std::size_t kAnswerResultOffset = 3;

// Result byte i of a long or short answer.
inline std::uint8_t result_byte(const std::uint8_t* answer, std::size_t i) { return answer[kAnswerResultOffset + i]; }

// The button state's answer (command 0x0D of the long framing): result byte 0 is not 0 while
// the button is held.
inline bool button_held(const std::uint8_t* answer) { return result_byte(answer, 0) != 0; }

}  // namespace zr
