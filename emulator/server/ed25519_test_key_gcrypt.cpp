// SPDX-License-Identifier: GPL-3.0-or-later
// The test key through libgcrypt, the Windows build's crypto library. The public key is written
// as OpenSSL writes it (a PEM SubjectPublicKeyInfo) and a signature is R || S, 64 bytes, so the
// installed verifier checks it as it checks the publisher's.
#include <gcrypt.h>

#include <array>
#include <cstring>
#include <memory>
#include <type_traits>

#include "emulator/server/loopback_server.hpp"
#include "platform/windows/gcrypt_services.hpp"

namespace zr {

namespace {

constexpr std::size_t kHalf = 32;  // the key, R and S are 32 bytes each
constexpr std::array<std::uint8_t, 12> kSpkiPrefix = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                      0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

struct sexp_release {
  void operator()(gcry_sexp_t value) const { gcry_sexp_release(value); }
};
using sexp_ptr = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, sexp_release>;

// The list that `build` leaves in its out-parameter; null when it fails.
template <class Build>
sexp_ptr make(Build build) {
  gcry_sexp_t value = nullptr;
  if (build(&value) != 0) {
    if (value) gcry_sexp_release(value);
    return nullptr;
  }
  return sexp_ptr(value);
}

// The data of the token `name` in `list`, right-aligned in 32 bytes (libgcrypt may drop a
// leading zero of R or S, and may put 0x40 before a native key); false when it does not fit.
bool token_bytes(gcry_sexp_t list, const char* name, std::uint8_t* out) {
  const sexp_ptr token(gcry_sexp_find_token(list, name, 0));
  if (!token) return false;
  std::size_t size = 0;
  const char* data = gcry_sexp_nth_data(token.get(), 1, &size);
  if (!data) return false;
  if (size == kHalf + 1 && static_cast<std::uint8_t>(data[0]) == 0x40) {
    ++data;
    --size;
  }
  if (size > kHalf) return false;
  std::memset(out, 0, kHalf - size);
  std::memcpy(out + (kHalf - size), data, size);
  return true;
}

std::string base64(const std::uint8_t* data, std::size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t n = std::min<std::size_t>(3, size - i);
    std::uint32_t bits = static_cast<std::uint32_t>(data[i]) << 16;
    if (n > 1) bits |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (n > 2) bits |= data[i + 2];
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

}  // namespace

ed25519_test_key::ed25519_test_key() {
  if (!gcrypt_ready()) return;
  const sexp_ptr params = make(
      [](gcry_sexp_t* out) { return gcry_sexp_build(out, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))"); });
  if (!params) return;
  key_ = make([&](gcry_sexp_t* out) { return gcry_pk_genkey(out, params.get()); }).release();
}

ed25519_test_key::~ed25519_test_key() {
  if (key_) gcry_sexp_release(static_cast<gcry_sexp_t>(key_));
}

std::string ed25519_test_key::public_key_pem() const {
  if (!key_) return {};
  const sexp_ptr public_key(gcry_sexp_find_token(static_cast<gcry_sexp_t>(key_), "public-key", 0));
  std::array<std::uint8_t, kSpkiPrefix.size() + kHalf> der{};
  std::copy(kSpkiPrefix.begin(), kSpkiPrefix.end(), der.begin());
  if (!public_key || !token_bytes(public_key.get(), "q", der.data() + kSpkiPrefix.size())) return {};
  return "-----BEGIN PUBLIC KEY-----\n" + base64(der.data(), der.size()) + "\n-----END PUBLIC KEY-----\n";
}

// Signed from the pair's secret seed with the message hashed as a stream: libgcrypt's own
// signing takes the message as an s-expression datum, which holds at most 64 KiB.
std::vector<std::uint8_t> ed25519_test_key::sign(const std::uint8_t* data, std::size_t size) const {
  if (!key_) return {};
  const sexp_ptr private_key(gcry_sexp_find_token(static_cast<gcry_sexp_t>(key_), "private-key", 0));
  std::array<std::uint8_t, kHalf> seed{};
  if (!private_key || !token_bytes(private_key.get(), "d", seed.data())) return {};
  return gcrypt_ed25519_sign(data, size, seed.data());
}

}  // namespace zr
