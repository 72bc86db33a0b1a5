// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MD5, SHA-256 and Ed25519 through libgcrypt, the Windows build's crypto library.
#include <memory>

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

}  // namespace zr
