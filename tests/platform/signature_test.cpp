// SPDX-License-Identifier: GPL-3.0-or-later
// The installed Ed25519 verifier (OpenSSL on Linux, libgcrypt on Windows) on RFC 8032's test
// vectors and on an installer-sized message: a publisher's signature passes and nothing else
// does. The loopback server's test key signs what the verifier accepts, however long.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/server/loopback_server.hpp"
#include "platform/signature.hpp"

namespace zr {
namespace {

// Checks verify_publisher_signature on fixed keys and signatures, and on signatures that
// ed25519_test_key makes while the test runs. Each check goes through verify, which turns vectors
// into the pointer and length pairs the verifier takes. The refusal tables start from a
// combination that passes and change one thing, so a refusal can be put down to that change. The
// constants at namespace scope are built in the order they stand in, with hex decoding the
// signatures before any test runs.
std::vector<std::uint8_t> hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  // Two digits make one byte: "e556" gives e5, then 56. Testing i + 1 leaves out a lone last digit
  // and stops at once on empty text, where size() - 1 would wrap.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// RFC 8032, 7.1, tests 1 and 2: the keys as SubjectPublicKeyInfo bodies in base64.
const std::string kKey1 = "MCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
const std::string kKey2 = "MCowBQYDK2VwAyEAPUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=";
// 128 digits make 64 bytes: R in bytes 0 to 31, S in bytes 32 to 63. The tests that flip a bit
// choose their index by this split.
const std::vector<std::uint8_t> kSignature1 = hex(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2465"
    "5141438e7a100b");
const std::vector<std::uint8_t> kSignature2 = hex(
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb0"
    "0d291612bb0c00");
// Test 1 signs the empty message, written as {} where it is used, so only test 2 needs a constant.
const std::vector<std::uint8_t> kMessage2 = {0x72};

std::string pem(const std::string& body) {
  return "-----BEGIN PUBLIC KEY-----\n" + body + "\n-----END PUBLIC KEY-----\n";
}

bool verify(const std::vector<std::uint8_t>& message, const std::vector<std::uint8_t>& signature,
            const std::string& key) {
  // An empty message goes in as a null pointer with length 0, whatever data() would give for an
  // empty vector, so the verifier has to accept that pair.
  return verify_publisher_signature(message.empty() ? nullptr : message.data(), message.size(), signature.data(),
                                    signature.size(), key);
}

TEST(Ed25519, ThePublishersSignaturePassesAsBodyOrPem) {
  EXPECT_TRUE(verify({}, kSignature1, kKey1));
  EXPECT_TRUE(verify(kMessage2, kSignature2, kKey2));
  EXPECT_TRUE(verify(kMessage2, kSignature2, pem(kKey2)));
  // The build setting may come wrapped or with spaces.
  EXPECT_TRUE(verify(kMessage2, kSignature2, kKey2.substr(0, 20) + "\n " + kKey2.substr(20)));
}

TEST(Ed25519, AnythingElseIsRefused) {
  std::vector<std::uint8_t> flipped = kSignature2;
  flipped[10] ^= 0x01;
  std::vector<std::uint8_t> flipped_s = kSignature2;
  // Index 40 is byte 8 of S, while index 10 above lies in R: each half of the signature gets its
  // own refusal.
  flipped_s[40] ^= 0x80;
  const std::vector<std::uint8_t> short_signature(kSignature2.begin(), kSignature2.end() - 1);
  std::vector<std::uint8_t> long_signature = kSignature2;
  // The first 64 bytes are still the valid signature, so a verifier that ignored what follows them
  // would let this one pass.
  long_signature.push_back(0);
  // X25519's key of the same length: another algorithm, never read as an Ed25519 key.
  const std::string x25519 = "MCowBQYDK2VuAyEAPUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=";
  struct refused {
    const char* name;
    std::vector<std::uint8_t> message;
    std::vector<std::uint8_t> signature;
    std::string key;
  };
  // The key cut to 40 of its 60 characters is still whole base64 groups, 30 bytes instead of 44,
  // so it tests the length of the decoded key and not the decoding.
  const refused cases[] = {
      {"another message", {0x73}, kSignature2, kKey2},
      {"an empty message", {}, kSignature2, kKey2},
      {"another key", kMessage2, kSignature2, kKey1},
      {"a flipped bit in R", kMessage2, flipped, kKey2},
      {"a flipped bit in S", kMessage2, flipped_s, kKey2},
      {"a short signature", kMessage2, short_signature, kKey2},
      {"a long signature", kMessage2, long_signature, kKey2},
      {"an X25519 key", kMessage2, kSignature2, x25519},
      {"a key cut short", kMessage2, kSignature2, kKey2.substr(0, 40)},
      {"a key that is not base64", kMessage2, kSignature2,
       "MCowBQYDK2VwAyEA*UAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw="},
      {"no key", kMessage2, kSignature2, ""},
      {"a key that is no point of the curve", kMessage2, kSignature2,
       "MCowBQYDK2VwAyEAAgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="},
  };
  for (const refused& c : cases) EXPECT_FALSE(verify(c.message, c.signature, c.key)) << c.name;
}

// Longer than the 64 KiB a libgcrypt s-expression holds: byte i is i * 31 mod 251.
std::vector<std::uint8_t> long_message(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  // 251 is prime, so the bytes run through all of 0 to 250 before repeating: 0, 31, 62 and so on,
  // with byte 9 at 279 - 251 = 28. kLongSignature covers exactly these bytes, so a change here
  // needs a new signature.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 % 251);
  return out;
}

// The key of the seed 00 01 .. 1f and its signature of long_message(200000), both by OpenSSL.
const std::string kLongKey = "MCowBQYDK2VwAyEAA6EHv/POEL4dcN0Y50vAmWfk1jCbpQ1fHdyGZBJVMbg=";
const std::vector<std::uint8_t> kLongSignature = hex(
    "0d97ba7963089267721d82663505e8d18a67e688030b8bf2f0657d78b29c26bbe8ca0c4930f733a1bc9593c036b2a008a050b60a0fa60d51c5"
    "824efccfe3360f");

// S + L in S's 32 little-endian bytes: the same residue, which only a check of S's range refuses.
std::vector<std::uint8_t> with_s_plus_order(std::vector<std::uint8_t> signature) {
  const std::vector<std::uint8_t> order = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // At most 255 + 255 + 1 = 511, so the carry is 0 or 1. For kLongSignature the first step is e8
    // + ed = 1d5: d5 is stored and 1 carried.
    const unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // No carry is left over: S is below L and L is below 2^253, so the sum fits the 32 bytes.
  return signature;
}

TEST(Ed25519, AnInstallerSizedMessageIsCheckedWhole) {
  const std::vector<std::uint8_t> message = long_message(200000);
  EXPECT_TRUE(verify(message, kLongSignature, kLongKey));

  std::vector<std::uint8_t> late_byte = message;
  late_byte[199990] ^= 0x01;
  std::vector<std::uint8_t> first_byte = message;
  first_byte[0] ^= 0x80;
  std::vector<std::uint8_t> flipped_s = kLongSignature;
  flipped_s[33] ^= 0x01;
  const std::vector<std::uint8_t> cut(message.begin(), message.end() - 1);
  struct refused {
    const char* name;
    // A reference, so the rows don't each copy 200000 bytes; the vectors they name must outlive
    // the table.
    const std::vector<std::uint8_t>& message;
    std::vector<std::uint8_t> signature;
  };
  const refused cases[] = {
      {"a byte near the end flipped", late_byte, kLongSignature},
      {"the first byte flipped", first_byte, kLongSignature},
      {"the last byte cut", cut, kLongSignature},
      {"a flipped byte of S", message, flipped_s},
      {"S + L", message, with_s_plus_order(kLongSignature)},
  };
  for (const refused& c : cases) EXPECT_FALSE(verify(c.message, c.signature, kLongKey)) << c.name;
}

TEST(Ed25519, TheTestKeySignsMessagesOfAnyLength) {
  const ed25519_test_key key;
  ASSERT_TRUE(key.valid());
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{0xFFFF}, std::size_t{1} << 20}) {
    const std::vector<std::uint8_t> message = long_message(size);
    const std::vector<std::uint8_t> signature = key.sign(message.data(), message.size());
    ASSERT_EQ(signature.size(), kEd25519SignatureBytes) << size;
    EXPECT_TRUE(verify(message, signature, key.public_key_pem())) << size;
    // An empty message has no byte to change, and changed[0] would be out of range.
    if (size == 0) continue;
    std::vector<std::uint8_t> changed = message;
    changed[size / 2] ^= 0x01;
    EXPECT_FALSE(verify(changed, signature, key.public_key_pem())) << size;
  }
}

}  // namespace
}  // namespace zr
