// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The classic family's answers that its readers take apart, declared once. Fields are counted in
// result bytes (device/answer.hpp); the button state, the images and the apply are the shared
// long framing's.
#include <cstdint>

#include "device/answer.hpp"

namespace zr::classic_packets {

// The version answer as hd_17 reads it: major, minor, kind and third number in result bytes 0
// to 3 (the build number behind them is not shown). Kinds 1 and 2 carry a third number.
struct version_answer {
  int major, minor, kind, third;
  static version_answer of(const std::uint8_t* answer) {
    return {result_byte(answer, 0), result_byte(answer, 1), result_byte(answer, 2), result_byte(answer, 3)};
  }
  bool has_third() const { return kind == 1 || kind == 2; }
};

}  // namespace zr::classic_packets
