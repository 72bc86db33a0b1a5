// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/signature_openssl.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>

namespace zr {

namespace {

// Checks Ed25519 signatures with OpenSSL, taking the public key either as PEM text or as its bare
// base64 body. The key is first brought to PEM form, then parsed, held to the expected type and
// used in a one-shot check over the whole message. A malformed argument or unreadable key returns
// false just as a wrong signature does, so callers cannot tell these apart.
std::string as_pem(std::string_view key) {
  if (key.find("-----BEGIN") != std::string_view::npos) return std::string(key);
  std::string body;
  for (char c : key)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') body += c;
  std::string pem = "-----BEGIN PUBLIC KEY-----\n";
  // PEM bodies run in lines of 64 characters; the 60 base64 characters of an Ed25519 key fit on
  // one.
  for (std::size_t i = 0; i < body.size(); i += 64) pem += body.substr(i, 64) + "\n";
  pem += "-----END PUBLIC KEY-----\n";
  return pem;
}

}  // namespace

bool openssl_signature_verifier::verify_ed25519(const std::uint8_t* message, std::size_t message_size,
                                                const std::uint8_t* signature, std::size_t signature_size,
                                                std::string_view public_key) {
  if (signature_size != kEd25519SignatureBytes || !signature || (!message && message_size) || public_key.empty())
    return false;
  const std::string pem = as_pem(public_key);
  if (pem.size() > 1u << 16) return false;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                          &EVP_PKEY_free);
  // Only an Ed25519 key: another key type must not turn into a different check.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest argument is null because Ed25519 does its own hashing; naming one makes the call
  // fail.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  static const std::uint8_t empty = 0;
  return EVP_DigestVerify(ctx.get(), signature, signature_size, message ? message : &empty, message_size) == 1;
}

}  // namespace zr
