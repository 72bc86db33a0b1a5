// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/md5_openssl.hpp"

#include <openssl/evp.h>

namespace zr {

namespace {

// Once a context is initialised for MD5, update and final only fail on a null context, so
// the one place that can fail (initialisation) falls back to the portable digest.
class openssl_md5 final : public md5_stream {
 public:
  explicit openssl_md5(const EVP_MD* md) : md_(md), ctx_(md ? EVP_MD_CTX_new() : nullptr) {
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, md_, nullptr) != 1) fallback_ = portable_md5_provider().create();
  }
  ~openssl_md5() override { EVP_MD_CTX_free(ctx_); }
  openssl_md5(const openssl_md5&) = delete;
  openssl_md5& operator=(const openssl_md5&) = delete;

  void update(const std::uint8_t* data, std::size_t len) override {
    if (fallback_) return fallback_->update(data, len);
    if (len != 0) EVP_DigestUpdate(ctx_, data, len);
  }

  md5_digest finish() override {
    if (fallback_) return fallback_->finish();
    md5_digest out{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, out.data(), &n);
    EVP_DigestInit_ex(ctx_, md_, nullptr);
    return out;
  }

 private:
  const EVP_MD* md_;
  EVP_MD_CTX* ctx_;
  std::unique_ptr<md5_stream> fallback_;
};

}  // namespace

openssl_md5_provider::openssl_md5_provider() : md_(EVP_MD_fetch(nullptr, "MD5", nullptr)) {}

openssl_md5_provider::~openssl_md5_provider() { EVP_MD_free(static_cast<EVP_MD*>(md_)); }

std::unique_ptr<md5_stream> openssl_md5_provider::create() {
  return std::make_unique<openssl_md5>(static_cast<const EVP_MD*>(md_));
}

}  // namespace zr
