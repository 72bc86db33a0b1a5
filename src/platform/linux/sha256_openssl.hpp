// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SHA-256 through OpenSSL's EVP interface (OpenSSL 3.0), which uses the CPU's SHA instructions.
#include "platform/sha256.hpp"

namespace zr {

class openssl_sha256_provider final : public sha256_provider {
 public:
  openssl_sha256_provider();
  ~openssl_sha256_provider() override;
  openssl_sha256_provider(const openssl_sha256_provider&) = delete;
  openssl_sha256_provider& operator=(const openssl_sha256_provider&) = delete;

  // False when this OpenSSL offers no SHA-256: install nothing then, and the portable provider,
  // which gives the same digests, stays.
  bool usable() const { return md_ != nullptr; }
  std::unique_ptr<sha256_stream> create() override;

 private:
  void* md_ = nullptr;  // EVP_MD*, fetched once
};

}  // namespace zr
