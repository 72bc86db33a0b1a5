// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/sha256_openssl.hpp"

#include <openssl/evp.h>

namespace zr {

namespace {

// Once a context is initialised, update and final fail only on a null context, so the one
// place that can fail (initialisation) falls back to the portable digest.
class openssl_sha256 final : public sha256_stream {
 public:
  explicit openssl_sha256(const EVP_MD* md) : md_(md), ctx_(md ? EVP_MD_CTX_new() : nullptr) {
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, md_, nullptr) != 1) fallback_ = portable_sha256_provider().create();
  }
  ~openssl_sha256() override { EVP_MD_CTX_free(ctx_); }
  openssl_sha256(const openssl_sha256&) = delete;
  openssl_sha256& operator=(const openssl_sha256&) = delete;

  void update(const void* data, std::size_t size) override {
    if (fallback_) return fallback_->update(data, size);
    if (size != 0) EVP_DigestUpdate(ctx_, data, size);
  }

  sha256_digest finish() override {
    if (fallback_) return fallback_->finish();
    sha256_digest out{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, out.data(), &n);
    EVP_DigestInit_ex(ctx_, md_, nullptr);
    return out;
  }

 private:
  const EVP_MD* md_;
  EVP_MD_CTX* ctx_;
  std::unique_ptr<sha256_stream> fallback_;
};

}  // namespace

openssl_sha256_provider::openssl_sha256_provider() : md_(EVP_MD_fetch(nullptr, "SHA256", nullptr)) {}

openssl_sha256_provider::~openssl_sha256_provider() { EVP_MD_free(static_cast<EVP_MD*>(md_)); }

std::unique_ptr<sha256_stream> openssl_sha256_provider::create() {
  return std::make_unique<openssl_sha256>(static_cast<const EVP_MD*>(md_));
}

}  // namespace zr
