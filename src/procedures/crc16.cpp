// SPDX-License-Identifier: GPL-3.0-or-later
#include "procedures/crc16.hpp"

#include <array>

namespace zr {

namespace {

// Slicing by 16: table k maps a byte to the CRC it leaves after k more zero bytes, so 16 input
// bytes fold into the CRC with 16 independent lookups instead of a chain of 16.
constexpr int kSlices = 16;
using crc_tables = std::array<std::array<std::uint16_t, 256>, kSlices>;

constexpr crc_tables make_tables() {
  crc_tables t{};
  for (unsigned b = 0; b < 256; ++b) {
    std::uint16_t crc = static_cast<std::uint16_t>(b << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    t[0][b] = crc;
  }
  for (int k = 1; k < kSlices; ++k)
    for (unsigned b = 0; b < 256; ++b) {
      std::uint16_t prev = t[static_cast<std::size_t>(k - 1)][b];
      t[static_cast<std::size_t>(k)][b] = static_cast<std::uint16_t>((prev << 8) ^ t[0][prev >> 8]);
    }
  return t;
}

constexpr crc_tables kTables = make_tables();

inline std::uint16_t byte_step(std::uint16_t crc, std::uint8_t b) {
  return static_cast<std::uint16_t>((crc << 8) ^ kTables[0][((crc >> 8) ^ b) & 0xFF]);
}

}  // namespace

std::uint16_t crc16_xmodem_update(std::uint16_t crc, const std::uint8_t* data, std::size_t len) {
  const auto& t = kTables;
  while (len >= kSlices) {
    // The running CRC enters through the first two bytes of the group.
    const unsigned b0 = data[0] ^ (crc >> 8);
    const unsigned b1 = data[1] ^ (crc & 0xFF);
    crc = static_cast<std::uint16_t>(t[15][b0] ^ t[14][b1] ^ t[13][data[2]] ^ t[12][data[3]] ^ t[11][data[4]] ^
                                     t[10][data[5]] ^ t[9][data[6]] ^ t[8][data[7]] ^ t[7][data[8]] ^ t[6][data[9]] ^
                                     t[5][data[10]] ^ t[4][data[11]] ^ t[3][data[12]] ^ t[2][data[13]] ^
                                     t[1][data[14]] ^ t[0][data[15]]);
    data += kSlices;
    len -= kSlices;
  }
  // A tail of two or more bytes folds the same way with fewer tables: a 16-bit CRC is
  // consumed whole by its first two bytes, so one step ends the buffer.
  if (len >= 2) {
    std::uint16_t r = static_cast<std::uint16_t>(t[len - 1][data[0] ^ (crc >> 8)] ^ t[len - 2][data[1] ^ (crc & 0xFF)]);
    for (std::size_t j = 2; j < len; ++j) r = static_cast<std::uint16_t>(r ^ t[len - 1 - j][data[j]]);
    return r;
  }
  if (len == 1) crc = byte_step(crc, *data);
  return crc;
}

}  // namespace zr
