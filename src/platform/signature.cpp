// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/signature.hpp"

namespace zr {

namespace {

// Passes signature checks to the installed verifier and starts with one that answers false to
// everything, so having none installed, or setting null later, means refusal. The slot is read
// anew on each check, so a replacement takes effect from the next call.
class refusing_verifier final : public signature_verifier {
 public:
  bool verify_ed25519(const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t, std::string_view) override {
    return false;
  }
};

refusing_verifier g_refuse;
service_slot<signature_verifier> g_verifier{&g_refuse};

}  // namespace

signature_verifier& current_signature_verifier() { return g_verifier.get(); }
signature_verifier* set_signature_verifier(signature_verifier* verifier) { return g_verifier.set(verifier); }

bool verify_publisher_signature(const std::uint8_t* message, std::size_t message_size, const std::uint8_t* signature,
                                std::size_t signature_size, std::string_view public_key) {
  return current_signature_verifier().verify_ed25519(message, message_size, signature, signature_size, public_key);
}

}  // namespace zr
