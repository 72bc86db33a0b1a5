// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/md5.hpp"

#include <cstring>

namespace zr {

namespace {

// RFC 1321, kept small: the platform provider carries the speed.
class portable_md5 final : public md5_stream {
 public:
  portable_md5() { reset(); }

  void update(const std::uint8_t* data, std::size_t len) override {
    if (len == 0) return;
    // bytes_ doubles as the fill level of buffer_: after 70 bytes, 6 are waiting there.
    std::size_t have = static_cast<std::size_t>(bytes_ % 64);
    bytes_ += len;
    if (have != 0) {
      // Tops up the waiting block first: with 60 held and 10 new bytes, 4 complete it and 6 remain
      // for the code below.
      std::size_t take = 64 - have < len ? 64 - have : len;
      std::memcpy(buffer_ + have, data, take);
      data += take;
      len -= take;
      if (have + take < 64) return;
      transform(buffer_);
    }
    for (; len >= 64; data += 64, len -= 64) transform(data);
    if (len != 0) std::memcpy(buffer_, data, len);
  }

  md5_digest finish() override {
    // Taken before the padding, because update() counts the padding into bytes_ as well.
    const std::uint64_t bits = bytes_ * 8;
    static const std::uint8_t pad[64] = {0x80};
    std::size_t have = static_cast<std::size_t>(bytes_ % 64);
    // Fills up to 56 bytes past a block boundary, so that the 8 length bytes end a block exactly.
    // With 3 bytes held it adds 53; with 60 held it adds 60 and runs into another block. With 56
    // held it adds a full 64, since the 0x80 marker must go in even then.
    update(pad, have < 56 ? 56 - have : 120 - have);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    update(length, 8);
    md5_digest out{};
    for (std::size_t i = 0; i < 4; ++i)
      for (std::size_t b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(state_[i] >> (8 * b));
    // Leaves the stream ready for a new message.
    reset();
    return out;
  }

 private:
  // buffer_ keeps its old bytes; with bytes_ at 0 they are overwritten before they are read again.
  void reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    bytes_ = 0;
  }

  // s must lie in 1 to 31, as a shift by 32 is undefined; kShifts stays within 4 to 23.
  static std::uint32_t rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

  void transform(const std::uint8_t* p) {
    static constexpr std::uint32_t kSines[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static constexpr int kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    std::uint32_t m[16];
    // Words are built byte by byte, low byte first, so neither the host's byte order nor the
    // alignment of p matters.
    for (int i = 0; i < 16; ++i)
      m[i] = static_cast<std::uint32_t>(p[4 * i]) | static_cast<std::uint32_t>(p[4 * i + 1]) << 8 |
             static_cast<std::uint32_t>(p[4 * i + 2]) << 16 | static_cast<std::uint32_t>(p[4 * i + 3]) << 24;
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    // Each group of 16 steps has its own mixing function and order of message words: step 16 reads
    // word 81 % 16 = 1, step 32 reads word 101 % 16 = 5.
    for (int i = 0; i < 64; ++i) {
      std::uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      std::uint32_t t = d;
      d = c;
      c = b;
      // f was computed before the values moved along, and b still holds its old value here. The
      // unsigned sums wrap modulo 2^32, as MD5 requires.
      b = b + rotl(a + f + kSines[i] + m[g], kShifts[i]);
      a = t;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
  }

  std::uint32_t state_[4];
  std::uint64_t bytes_;
  std::uint8_t buffer_[64];
};

portable_md5_provider g_portable;
// The portable provider serves until set_md5_provider() puts another in its place.
service_slot<md5_provider> g_md5{&g_portable};

}  // namespace

std::unique_ptr<md5_stream> portable_md5_provider::create() { return std::make_unique<portable_md5>(); }

md5_provider& current_md5() { return g_md5.get(); }
md5_provider* set_md5_provider(md5_provider* provider) { return g_md5.set(provider); }

md5_digest md5(const std::uint8_t* data, std::size_t len) {
  auto s = make_md5_stream();
  s->update(data, len);
  return s->finish();
}

}  // namespace zr
