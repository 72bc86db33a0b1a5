// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MD5, SHA-256 and Ed25519 through libgcrypt, the Windows build's crypto library.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/md5.hpp"
#include "platform/sha256.hpp"
#include "platform/signature.hpp"

namespace zr {

// False when the library could not be initialised: the portable digests stay installed then.
bool gcrypt_ready();

class gcrypt_md5_provider final : public md5_provider {
 public:
  std::unique_ptr<md5_stream> create() override;
};

class gcrypt_sha256_provider final : public sha256_provider {
 public:
  std::unique_ptr<sha256_stream> create() override;
};

class gcrypt_signature_verifier final : public signature_verifier {
 public:
  bool verify_ed25519(const std::uint8_t* message, std::size_t message_size, const std::uint8_t* signature,
                      std::size_t signature_size, std::string_view public_key) override;
};

// Ed25519 (RFC 8032) from libgcrypt's curve arithmetic with the message hashed as a stream: the
// library's own EdDSA takes the message as an s-expression datum, which holds at most 64 KiB.
// The key is the 32-byte encoded point, the signature R || S (64 bytes).
bool gcrypt_ed25519_verify(const std::uint8_t* message, std::size_t message_size, const std::uint8_t* signature,
                           const std::uint8_t* public_key);
// R || S from the 32-byte secret seed; empty when the library fails.
std::vector<std::uint8_t> gcrypt_ed25519_sign(const std::uint8_t* message, std::size_t message_size,
                                              const std::uint8_t* seed);

}  // namespace zr
