// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device's name as record 0x1D answers it, shared by the identity readout and the families
// that read the name themselves.
#include <cstddef>
#include <cstdint>

namespace zr {

inline constexpr std::uint8_t kNameRecord = 0x1D;

// From a 67-byte long answer to {0x01, COMMAND_READ_RECORD, kNameRecord}: answer byte 4 is the
// character count with the terminator, the UTF-16LE text starts at byte 8. out (out_size bytes)
// is cleared and gets the low byte of each character that lies inside the answer, then loses a
// trailing version: the text ends at the last " v" that a decimal digit follows. false, with out
// untouched, when the count is 0.
bool decode_name_record(const std::uint8_t* answer, char* out, std::size_t out_size);

}  // namespace zr
