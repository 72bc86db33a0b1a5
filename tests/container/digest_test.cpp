// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/md5.hpp"
#include "procedures/crc16.hpp"

namespace zr {
namespace {

std::string hex(const md5_digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto b : d) {
    // The high nibble goes first, so byte 0xd4 becomes "d4".
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// The pointer borrows the string's storage, so the string must outlive its use; the length travels
// separately.
const std::uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The RFC 1321 test suite, through the installed provider and through the portable one.
TEST(Md5, Rfc1321SuiteOnBothProviders) {
  const struct {
    std::string in, digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  portable_md5_provider portable;
  md5_provider* providers[] = {&current_md5(), &portable};
  for (md5_provider* p : providers)
    for (const auto& c : cases) {
      auto s = p->create();
      s->update(bytes_of(c.in), c.in.size());
      EXPECT_EQ(hex(s->finish()), c.digest) << '"' << c.in << '"';
    }
}

// Pieces that straddle the 64-byte blocks and the 56-byte padding edge give the one-shot
// value on both providers (so they agree), and finish() starts a new digest.
TEST(Md5, StreamingMatchesOneShotAtEverySplitAndRestartsAfterFinish) {
  std::mt19937 rng(7);
  portable_md5_provider portable;
  md5_provider* providers[] = {&current_md5(), &portable};
  for (std::size_t len : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
    std::vector<std::uint8_t> data(len);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const md5_digest whole = md5(data.data(), data.size());
    for (md5_provider* p : providers) {
      // One stream serves all splits of a length, so state left behind by finish() would make the
      // next split fail.
      auto s = p->create();
      // The step grows with the split (0, 1, 2, 3, 4, 6, 8, 11, ...), which keeps small first
      // pieces dense and long inputs cheap. Split 0 also covers an empty first update.
      for (std::size_t split = 0; split <= len; split += 1 + split / 4) {
        s->update(data.data(), split);
        s->update(data.data() + split, len - split);
        ASSERT_EQ(s->finish(), whole) << "len " << len << " split " << split;
      }
    }
  }
}

std::uint16_t crc_bitwise(const std::uint8_t* p, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (p[i] << 8));
    // The bit shifted out of the top decides whether the polynomial is XORed in. From zero, byte
    // 0x01 gives 0x0100, reaches 0x8000 after seven shifts, and the eighth yields 0x1021.
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

TEST(Crc16Xmodem, CheckValueAndEmpty) {
  const std::string check = "123456789";
  EXPECT_EQ(crc16_xmodem(bytes_of(check), check.size()), 0x31C3);
  EXPECT_EQ(crc16_xmodem(nullptr, 0), 0);
}

// Lengths around the 16-byte groups and random chunkings, against the bit-by-bit definition.
TEST(Crc16Xmodem, MatchesBitwiseReferenceOnRandomDataAndSplits) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 300; ++round) {
    // The first 40 rounds take lengths 0 to 39 in turn, so the empty input and both sides of 16
    // and 32 are certain to occur.
    const std::size_t len = round < 40 ? static_cast<std::size_t>(round) : rng() % 5000;
    std::vector<std::uint8_t> data(len);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const std::uint16_t expected = crc_bitwise(data.data(), len);
    ASSERT_EQ(crc16_xmodem(data.data(), len), expected) << "len " << len;

    crc16_xmodem_stream s;
    s.init();
    for (std::size_t at = 0; at < len;) {
      // A draw of 0 gives an empty update and leaves the position unchanged; the loop simply draws
      // again.
      const std::size_t n = std::min<std::size_t>(len - at, rng() % 70);
      s.update(data.data() + at, n);
      at += n;
    }
    ASSERT_EQ(s.final(), expected) << "len " << len;
  }
}

}  // namespace
}  // namespace zr
