// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Detached Ed25519 signatures of updater installers. The publisher signs each installer and
// publishes the 64-byte signature beside it; nothing downloaded is opened before it checks
// out against the publisher's public key. Until the platform installs a verifier, every
// signature is refused.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/service.hpp"

namespace zr {

// Size of a raw Ed25519 signature.
inline constexpr std::size_t kEd25519SignatureBytes = 64;

class signature_verifier {
 public:
  virtual ~signature_verifier() = default;
  // True only when `signature` is a valid Ed25519 signature of the message under
  // `public_key`: a PEM public key, or only the base64 body of one. A malformed key or
  // signature is false. Thread-safe.
  virtual bool verify_ed25519(const std::uint8_t* message, std::size_t message_size, const std::uint8_t* signature,
                              std::size_t signature_size, std::string_view public_key) = 0;
};

signature_verifier& current_signature_verifier();
signature_verifier* set_signature_verifier(signature_verifier* verifier);
using scoped_signature_verifier = scoped_service<signature_verifier, set_signature_verifier>;

// Through the installed verifier.
bool verify_publisher_signature(const std::uint8_t* message, std::size_t message_size, const std::uint8_t* signature,
                                std::size_t signature_size, std::string_view public_key);

}  // namespace zr
