// SPDX-License-Identifier: GPL-3.0-or-later
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>

#include "emulator/server/loopback_server.hpp"
#include "emulator/server/tls_server.hpp"

namespace zr::loopback {

namespace {

using pkey_ptr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using x509_ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// A failed generation yields an empty holder, so callers test the result before using it.
pkey_ptr new_ec_key() { return pkey_ptr(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

// Builds one extension from its text form and appends it to cert; false if the text cannot be
// parsed or the append fails. X509_add_ext stores a copy, so the local one is freed either way.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // "hash" is computed from the subject's public key and "keyid" is taken from the issuer's key
  // identifier, so cert needs its key set first and the CA its identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A null issuer makes the certificate self-signed; issuer_key must then be the private half of
// key. Returns null on failure.
x509_ptr make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial,
                          bool is_ca) {
  x509_ptr cert(X509_new(), &X509_free);
  if (!cert) return cert;
  X509* c = cert.get();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // Valid from an hour ago, so a clock slightly behind still accepts it, until seven days from
  // now.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 7L * 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("ZR loopback test"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer ? issuer : c;
  // For a self-signed certificate this copies its own subject, which must therefore be complete by
  // now.
  X509_set_issuer_name(c, X509_get_subject_name(signer));
  bool ok;
  if (is_ca) {
    ok = add_extension(c, signer, NID_basic_constraints, "critical,CA:TRUE") &&
         add_extension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         add_extension(c, signer, NID_subject_key_identifier, "hash");
  } else {
    ok = add_extension(c, signer, NID_basic_constraints, "critical,CA:FALSE") &&
         add_extension(c, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         add_extension(c, signer, NID_ext_key_usage, "serverAuth") &&
         add_extension(c, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
         add_extension(c, signer, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last because the signature covers every field and extension above.
  if (!ok || X509_sign(c, issuer_key, EVP_sha256()) == 0) cert.reset();
  return cert;
}

bool write_pem(const x509_ptr& cert, const std::filesystem::path& file) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1) return false;
  char* data = nullptr;
  // data points into the BIO's own buffer, so bio must outlive the write.
  const long size = BIO_get_mem_data(bio.get(), &data);
  std::ofstream out(file, std::ios::binary);
  out.write(data, size);
  return static_cast<bool>(out);
}

}  // namespace

std::unique_ptr<httplib::Server> make_tls_server(const std::filesystem::path& folder, std::string& ca_file) {
  const pkey_ptr ca_key = new_ec_key();
  const pkey_ptr server_key = new_ec_key();
  if (!ca_key || !server_key) return nullptr;
  const x509_ptr ca_cert = make_certificate(ca_key.get(), "ZR loopback test CA", nullptr, ca_key.get(), 1, true);
  if (!ca_cert) return nullptr;
  // Serial 2 differs from the CA's 1, as both carry the same issuer name.
  const x509_ptr server_cert = make_certificate(server_key.get(), "127.0.0.1", ca_cert.get(), ca_key.get(), 2, false);
  if (!server_cert) return nullptr;
  const std::filesystem::path file = folder / "ca.pem";
  if (!write_pem(ca_cert, file)) return nullptr;
  // Set only once the file is written; earlier failures leave the caller's string untouched.
  ca_file = file.string();
  // The TLS context takes its own references to the certificate and the key.
  return std::make_unique<httplib::SSLServer>(server_cert.get(), server_key.get());
}

}  // namespace zr::loopback

bool zr::loopback_server::has_tls() { return true; }
