// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One streaming digest over OpenSSL's EVP interface, for every digest service (MD5, SHA-256).

#include <openssl/evp.h>

#include <memory>

namespace zr::evp {

// Once a context is initialised, update and final fail only on a null context, so the one
// place that can fail (initialisation) falls back to the portable digest. `Stream` is the
// service's stream interface, `Digest` its result and `Data` the pointer its update takes.
template <class Stream, class Digest, class Data>
class digest_stream final : public Stream {
 public:
  using portable_factory = std::unique_ptr<Stream> (*)();

  digest_stream(const EVP_MD* md, portable_factory portable) : md_(md), ctx_(md ? EVP_MD_CTX_new() : nullptr) {
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, md_, nullptr) != 1) fallback_ = portable();
  }
  ~digest_stream() override { EVP_MD_CTX_free(ctx_); }
  digest_stream(const digest_stream&) = delete;
  digest_stream& operator=(const digest_stream&) = delete;

  void update(Data data, std::size_t size) override {
    if (fallback_) return fallback_->update(data, size);
    if (size != 0) EVP_DigestUpdate(ctx_, data, size);
  }

  Digest finish() override {
    if (fallback_) return fallback_->finish();
    Digest out{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, out.data(), &n);
    EVP_DigestInit_ex(ctx_, md_, nullptr);
    return out;
  }

 private:
  const EVP_MD* md_;
  EVP_MD_CTX* ctx_;
  std::unique_ptr<Stream> fallback_;
};

// The algorithm by its OpenSSL name, fetched once per provider; null when this OpenSSL has none.
inline void* fetch(const char* name) { return EVP_MD_fetch(nullptr, name, nullptr); }
inline void release(void* md) { EVP_MD_free(static_cast<EVP_MD*>(md)); }

}  // namespace zr::evp
