// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/md5_openssl.hpp"

#include "platform/linux/evp_digest.hpp"

namespace zr {

namespace {

using stream = evp::digest_stream<md5_stream, md5_digest, const std::uint8_t*>;

// Handed to digest_stream uncalled, so whether a portable stream is ever built is decided there
// and not in create().
std::unique_ptr<md5_stream> portable() { return portable_md5_provider().create(); }

}  // namespace

// One fetch serves all later create() calls; when it yields null, usable() answers false.
openssl_md5_provider::openssl_md5_provider() : md_(evp::fetch("MD5")) {}

openssl_md5_provider::~openssl_md5_provider() { evp::release(md_); }

std::unique_ptr<md5_stream> openssl_md5_provider::create() {
  return std::make_unique<stream>(static_cast<const EVP_MD*>(md_), portable);
}

}  // namespace zr
