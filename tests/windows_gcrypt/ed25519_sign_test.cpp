// SPDX-License-Identifier: GPL-3.0-or-later
// Ed25519 is deterministic: the signature a seed makes of a message is one string of bytes, so
// the streamed signer must write exactly what OpenSSL writes, the clamping of the secret scalar
// included (the second seed's hash has the bit that clamping clears).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/gcrypt_services.hpp"

namespace zr {
namespace {

std::vector<std::uint8_t> hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// Byte i is i * 31 mod 251.
std::vector<std::uint8_t> long_message(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 % 251);
  return out;
}

TEST(GcryptEd25519, SignsAsOpenSslSigns) {
  struct signed_message {
    const char* name;
    std::string seed;
    std::size_t size;
    std::string signature;
  };
  const signed_message cases[] = {
      {"RFC 8032 7.1 test 1, the empty message", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60", 0,
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
       "24655141438e7a100b"},
      {"seed 00 .. 1f, 200,000 bytes", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 200000,
       "0d97ba7963089267721d82663505e8d18a67e688030b8bf2f0657d78b29c26bbe8ca0c4930f733a1bc9593c036b2a008a050b60a0fa60d"
       "51c5824efccfe3360f"},
      {"a seed whose hash has bit 255 set, 1,000 bytes",
       "070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9e0", 1000,
       "c68dae394eeabf7b7cc697f87108f71c7ae338d5d84451b91fe5453ed022ba05d835fb7f6eba1bcda29236a3c305f843649490e935ae1f"
       "a459ff7928119a2c02"},
      {"the same seed, 200,000 bytes", "070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9e0", 200000,
       "212d345fca61aae6fe024b11e4a43c1fd2dbce07150435595b523b15f80e53606b109cc9c2900eb2c763ea3d6a9e27e4d3717983032e11"
       "1fc9c57107b321250f"},
  };
  for (const signed_message& c : cases) {
    const std::vector<std::uint8_t> message = long_message(c.size);
    EXPECT_EQ(gcrypt_ed25519_sign(message.data(), message.size(), hex(c.seed).data()), hex(c.signature)) << c.name;
  }
}

}  // namespace
}  // namespace zr
