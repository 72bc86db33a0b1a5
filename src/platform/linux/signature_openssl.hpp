// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ed25519 verification through OpenSSL 3.0.
#include "platform/signature.hpp"

namespace zr {

class openssl_signature_verifier final : public signature_verifier {
 public:
  bool verify_ed25519(const std::uint8_t* message, std::size_t message_size, const std::uint8_t* signature,
                      std::size_t signature_size, std::string_view public_key) override;
};

}  // namespace zr
