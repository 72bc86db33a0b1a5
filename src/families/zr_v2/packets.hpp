// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ZR-V2 family's own commands and the answers its readers take apart, declared once for the
// procedure and the emulated headset. Fields are counted in result bytes (device/answer.hpp);
// the image transfers use the shared long and short framings.
#include <cstddef>
#include <cstdint>

#include "device/answer.hpp"

namespace zr {

inline constexpr std::uint8_t COMMAND_MESH_MODE_ON = 0x0F;
inline constexpr std::uint8_t COMMAND_MESH_MODE_OFF = 0x10;

namespace zr_v2_packets {

// COMMAND_READ_RECORD's parameter for the name record.
inline constexpr std::uint8_t kNameRecord = 0x3C;

// The status a headset gives a command or record it does not know.
inline constexpr std::uint8_t kStatusUnsupported = 2;

// The name record: result byte 1 is its length in 16-bit units, terminator included; the text
// is UTF-16LE from result byte 5, of which the reader takes each unit's low byte.
inline constexpr std::size_t kNameUnitsByte = 1;
inline constexpr std::size_t kNameTextByte = 5;
inline int name_units(const std::uint8_t* answer) { return result_byte(answer, kNameUnitsByte); }
// The answer byte of the name's unit i (its low byte).
inline constexpr std::size_t name_unit_at(std::size_t i) { return kAnswerResultOffset + kNameTextByte + 2 * i; }

// hd_27's address answer: twelve bytes from result byte 0, two six-byte addresses in a row.
inline constexpr std::size_t kLongAddressBytes = 12;

// The mesh module's version answer as the mesh version text shows it: "v%d.%d.%dbuild%d" of
// result bytes 0 to 3.
struct mesh_version {
  int major, minor, patch, build;
  static mesh_version of(const std::uint8_t* answer) {
    return {result_byte(answer, 0), result_byte(answer, 1), result_byte(answer, 2), result_byte(answer, 3)};
  }
};

}  // namespace zr_v2_packets

}  // namespace zr
