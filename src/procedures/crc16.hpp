// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR, most
// significant bit first. The block transfers check every chunk and every whole block with it.
#include <cstddef>
#include <cstdint>

namespace zr {

inline constexpr std::uint16_t kCrc16XmodemInit = 0;

// Continues a running CRC over len more bytes; start from kCrc16XmodemInit. Chunks may be
// split anywhere: update(update(c, a), b) equals the CRC of a followed by b.
std::uint16_t crc16_xmodem_update(std::uint16_t crc, const std::uint8_t* data, std::size_t len);

// The CRC of one buffer.
inline std::uint16_t crc16_xmodem(const std::uint8_t* data, std::size_t len) {
  return crc16_xmodem_update(kCrc16XmodemInit, data, len);
}

// The streaming form for data that arrives in chunks.
class crc16_xmodem_stream {
 public:
  void init() { crc_ = kCrc16XmodemInit; }
  void update(const std::uint8_t* data, std::size_t len) { crc_ = crc16_xmodem_update(crc_, data, len); }
  // XMODEM has no final XOR, so the value is the running CRC; the stream may go on after it.
  std::uint16_t final() const { return crc_; }

 private:
  std::uint16_t crc_ = kCrc16XmodemInit;
};

}  // namespace zr
