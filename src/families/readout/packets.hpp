// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The readout headsets' version answer, as the reader reads it and the model writes it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "device/answer.hpp"
#include "device/link.hpp"

namespace zr::readout_packets {

// COMMAND_GET_VERSION: a text from result byte 0, ending at its first 0 byte or with the
// answer's last byte.
struct text_version_answer {
  static constexpr std::size_t kSize = kLongAnswerSize - kAnswerResultOffset;

  static std::string_view text(const std::uint8_t* answer) {
    const auto* text = reinterpret_cast<const char*>(answer + kAnswerResultOffset);
    return {text, strnlen(text, kSize)};
  }
  // A text longer than the answer is cut at its last byte.
  static std::vector<std::uint8_t> reply(std::string_view text) {
    std::vector<std::uint8_t> data(kSize, 0);
    std::copy_n(text.begin(), std::min(text.size(), data.size()), data.begin());
    return data;
  }
};

}  // namespace zr::readout_packets
