// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/sha256_openssl.hpp"

#include "platform/linux/evp_digest.hpp"

namespace zr {

namespace {

using stream = evp::digest_stream<sha256_stream, sha256_digest, const void*>;

std::unique_ptr<sha256_stream> portable() { return portable_sha256_provider().create(); }

}  // namespace

// The fetched digest stays in md_ until the destructor, so each create() reuses it instead of
// fetching again.
openssl_sha256_provider::openssl_sha256_provider() : md_(evp::fetch("SHA256")) {}

openssl_sha256_provider::~openssl_sha256_provider() { evp::release(md_); }

std::unique_ptr<sha256_stream> openssl_sha256_provider::create() {
  // The header keeps md_ as void*, so the OpenSSL type has to be restored here.
  return std::make_unique<stream>(static_cast<const EVP_MD*>(md_), portable);
}

}  // namespace zr
