// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MD5 through OpenSSL's EVP interface (OpenSSL 3.0).
#include "platform/md5.hpp"

namespace zr {

class openssl_md5_provider final : public md5_provider {
 public:
  openssl_md5_provider();
  ~openssl_md5_provider() override;
  openssl_md5_provider(const openssl_md5_provider&) = delete;
  openssl_md5_provider& operator=(const openssl_md5_provider&) = delete;

  // False when this OpenSSL offers no MD5 (a FIPS-only configuration): install the portable
  // provider then, which gives the same digests.
  bool usable() const { return md_ != nullptr; }
  std::unique_ptr<md5_stream> create() override;

 private:
  void* md_ = nullptr;  // EVP_MD*, fetched once
};

}  // namespace zr
