// SPDX-License-Identifier: GPL-3.0-or-later
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "emulator/server/loopback_server.hpp"

namespace zr {

// Makes an Ed25519 key pair with OpenSSL, exports its public half as PEM and signs with it.
// Exporting and signing return an empty result when key_ is null or an OpenSSL call fails, so
// callers must check for that.
ed25519_test_key::ed25519_test_key() {
  EVP_PKEY* key = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                  &EVP_PKEY_CTX_free);
  if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &key) == 1) key_ = key;
}

// EVP_PKEY_free accepts null, so a failed generation needs no check.
ed25519_test_key::~ed25519_test_key() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string ed25519_test_key::public_key_pem() const {
  if (!key_) return {};
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), static_cast<EVP_PKEY*>(key_)) != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // data points into memory the BIO owns, so the text is copied before the BIO is freed.
  return std::string(data, static_cast<std::size_t>(size));
}

std::vector<std::uint8_t> ed25519_test_key::sign(const std::uint8_t* data, std::size_t size) const {
  std::vector<std::uint8_t> signature(64);
  std::size_t length = signature.size();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  static const std::uint8_t empty = 0;
  // Ed25519 hashes internally, so the digest is null and the whole message goes in one call. A
  // null data pointer, as an empty message may have, is replaced by a valid address.
  if (!key_ || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, data ? data : &empty, size) != 1)
    return {};
  signature.resize(length);
  return signature;
}

}  // namespace zr
