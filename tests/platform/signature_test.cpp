// SPDX-License-Identifier: GPL-3.0-or-later
// The installed Ed25519 verifier (OpenSSL on Linux, libgcrypt on Windows) on RFC 8032's test
// vectors: a publisher's signature passes and nothing else does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/signature.hpp"

namespace zr {
namespace {

std::vector<std::uint8_t> hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// RFC 8032, 7.1, tests 1 and 2: the keys as SubjectPublicKeyInfo bodies in base64.
const std::string kKey1 = "MCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
const std::string kKey2 = "MCowBQYDK2VwAyEAPUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=";
const std::vector<std::uint8_t> kSignature1 = hex(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2465"
    "5141438e7a100b");
const std::vector<std::uint8_t> kSignature2 = hex(
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb0"
    "0d291612bb0c00");
const std::vector<std::uint8_t> kMessage2 = {0x72};

std::string pem(const std::string& body) {
  return "-----BEGIN PUBLIC KEY-----\n" + body + "\n-----END PUBLIC KEY-----\n";
}

bool verify(const std::vector<std::uint8_t>& message, const std::vector<std::uint8_t>& signature,
            const std::string& key) {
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
  flipped_s[40] ^= 0x80;
  const std::vector<std::uint8_t> short_signature(kSignature2.begin(), kSignature2.end() - 1);
  std::vector<std::uint8_t> long_signature = kSignature2;
  long_signature.push_back(0);
  // X25519's key of the same length: another algorithm, never read as an Ed25519 key.
  const std::string x25519 = "MCowBQYDK2VuAyEAPUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=";
  struct refused {
    const char* name;
    std::vector<std::uint8_t> message;
    std::vector<std::uint8_t> signature;
    std::string key;
  };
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
  };
  for (const refused& c : cases) EXPECT_FALSE(verify(c.message, c.signature, c.key)) << c.name;
}

}  // namespace
}  // namespace zr
