// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/gcrypt_services.hpp"

#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zr {

namespace {

bool initialise() {
  if (!gcry_check_version(GCRYPT_VERSION)) return false;
  // Nothing secret is held: public keys and digests only.
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  return true;
}

template <class Stream, class Digest, class Data, int Algorithm>
class gcrypt_stream final : public Stream {
 public:
  using portable_factory = std::unique_ptr<Stream> (*)();

  explicit gcrypt_stream(portable_factory portable) {
    if (gcry_md_open(&hd_, Algorithm, 0) != 0) {
      hd_ = nullptr;
      fallback_ = portable();
    }
  }
  ~gcrypt_stream() override {
    if (hd_) gcry_md_close(hd_);
  }
  gcrypt_stream(const gcrypt_stream&) = delete;
  gcrypt_stream& operator=(const gcrypt_stream&) = delete;

  void update(Data data, std::size_t size) override {
    if (fallback_) return fallback_->update(data, size);
    if (size != 0) gcry_md_write(hd_, data, size);
  }

  Digest finish() override {
    if (fallback_) return fallback_->finish();
    Digest out{};
    std::memcpy(out.data(), gcry_md_read(hd_, Algorithm), out.size());
    gcry_md_reset(hd_);
    return out;
  }

 private:
  gcry_md_hd_t hd_ = nullptr;
  std::unique_ptr<Stream> fallback_;
};

std::unique_ptr<md5_stream> portable_md5() { return portable_md5_provider().create(); }
std::unique_ptr<sha256_stream> portable_sha256() { return portable_sha256_provider().create(); }

// The DER of an Ed25519 SubjectPublicKeyInfo up to the key's 32 bytes: any other key type
// or length is refused, never read as a different check.
constexpr std::array<std::uint8_t, 12> kEd25519Prefix = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                         0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
constexpr std::size_t kEd25519KeyBytes = 32;

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The base64 body of a PEM public key (or the body alone), decoded; nothing when it is not
// clean base64 with at most two '=' at its end.
std::optional<std::vector<std::uint8_t>> pem_body(std::string_view key) {
  constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
  constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
  if (key.find("-----BEGIN") != std::string_view::npos) {
    const std::size_t begin = key.find(kBegin);
    if (begin == std::string_view::npos) return std::nullopt;
    key.remove_prefix(begin + kBegin.size());
    const std::size_t end = key.find(kEnd);
    if (end == std::string_view::npos) return std::nullopt;
    key = key.substr(0, end);
  }
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  int padding = 0;
  for (char c : key) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      if (++padding > 2) return std::nullopt;
      continue;
    }
    const int v = base64_value(c);
    if (v < 0 || padding) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  if (count == 1 || (count == 0 && padding) || (count && count + padding != 4)) return std::nullopt;
  if (count == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

struct sexp {
  gcry_sexp_t value = nullptr;
  sexp() = default;
  ~sexp() {
    if (value) gcry_sexp_release(value);
  }
  sexp(const sexp&) = delete;
  sexp& operator=(const sexp&) = delete;
};

}  // namespace

bool gcrypt_ready() {
  static const bool ready = initialise();
  return ready;
}

std::unique_ptr<md5_stream> gcrypt_md5_provider::create() {
  return std::make_unique<gcrypt_stream<md5_stream, md5_digest, const std::uint8_t*, GCRY_MD_MD5>>(portable_md5);
}

std::unique_ptr<sha256_stream> gcrypt_sha256_provider::create() {
  return std::make_unique<gcrypt_stream<sha256_stream, sha256_digest, const void*, GCRY_MD_SHA256>>(portable_sha256);
}

bool gcrypt_signature_verifier::verify_ed25519(const std::uint8_t* message, std::size_t message_size,
                                               const std::uint8_t* signature, std::size_t signature_size,
                                               std::string_view public_key) {
  if (signature_size != kEd25519SignatureBytes || !signature || (!message && message_size) || public_key.empty())
    return false;
  if (public_key.size() > 1u << 16 || message_size > INT_MAX || !gcrypt_ready()) return false;
  const std::optional<std::vector<std::uint8_t>> der = pem_body(public_key);
  if (!der || der->size() != kEd25519Prefix.size() + kEd25519KeyBytes ||
      !std::equal(kEd25519Prefix.begin(), kEd25519Prefix.end(), der->begin()))
    return false;
  static const std::uint8_t empty = 0;
  sexp key;
  sexp sig;
  sexp data;
  if (gcry_sexp_build(&key.value, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(kEd25519KeyBytes), der->data() + kEd25519Prefix.size()) != 0)
    return false;
  if (gcry_sexp_build(&sig.value, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature, 32, signature + 32) != 0)
    return false;
  if (gcry_sexp_build(&data.value, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message_size), message ? message : &empty) != 0)
    return false;
  return gcry_pk_verify(sig.value, data.value, key.value) == 0;
}

}  // namespace zr
