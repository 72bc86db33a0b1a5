// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dual-module answers as the procedures read them and the model writes them. Positions
// count result bytes: a long answer's bytes from kAnswerResultOffset on, a model's reply data
// from its first byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/answer.hpp"
#include "device/link.hpp"

namespace zr::dual_packets {

inline constexpr std::size_t kResultSize = kLongAnswerSize - kAnswerResultOffset;

inline const std::uint8_t* result_bytes(const std::uint8_t* answer) { return answer + kAnswerResultOffset; }

// COMMAND_GET_BT_ADDRESS: the module's six address bytes, most significant first.
struct address_answer {
  static constexpr std::size_t kSize = 6;
  static const std::uint8_t* address(const std::uint8_t* answer) { return result_bytes(answer); }
};

// COMMAND_GET_VERSION: major, minor, kind, third and build, the five bytes format_version_text
// reads.
struct version_answer {
  static constexpr std::size_t kMajor = 0;
  static constexpr std::size_t kMinor = 1;
  static constexpr std::size_t kKind = 2;
  static constexpr std::size_t kThird = 3;
  static const std::uint8_t* five(const std::uint8_t* answer) { return result_bytes(answer) + kMajor; }
};

// COMMAND_GET_DFU_RESULT: one byte, 1 when the module's last apply took.
struct apply_result_answer {
  static constexpr std::uint8_t kSucceeded = 1;
  static std::uint8_t result(const std::uint8_t* answer) { return result_bytes(answer)[0]; }
  static std::vector<std::uint8_t> reply(std::uint8_t result) { return {result}; }
};

// Record 0x05, the model variant: result byte 1 counts its 16-bit units; the variant byte is
// result byte 3 when the count is not 0, result byte 2 when it is.
struct variant_record {
  static constexpr std::uint8_t kRecord = 0x05;
  static constexpr std::size_t kUnits = 1;
  static constexpr std::size_t kVariantWithoutUnits = 2;
  static constexpr std::size_t kVariantWithUnits = 3;
  static constexpr std::size_t variant_at(std::uint8_t units) {
    return units != 0 ? kVariantWithUnits : kVariantWithoutUnits;
  }
  static std::uint8_t variant(const std::uint8_t* answer) {
    const std::uint8_t* result = result_bytes(answer);
    return result[variant_at(result[kUnits])];
  }
};

}  // namespace zr::dual_packets
