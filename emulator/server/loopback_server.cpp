// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/server/loopback_server.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/environment.hpp"
#include "platform/http_client.hpp"

namespace zr {

namespace {

constexpr const char* kBasePath = "/halvobluetoothmanager/";
constexpr std::size_t kGeneratedPieceBytes = 256 * 1024;

struct route {
  enum class kind { body, generated, chunked, status, cut_short, stalled, redirect } what = kind::body;
  std::shared_ptr<const std::string> body = std::make_shared<std::string>();
  std::uint64_t size = 0;  // generated size, or the announced length
  int status = 200;
  std::string location;
};

std::string absolute_path(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return kBasePath + std::string(path);
}

using pkey_ptr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using x509_ptr = std::unique_ptr<X509, decltype(&X509_free)>;

pkey_ptr new_ec_key() { return pkey_ptr(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

x509_ptr make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial,
                          bool is_ca) {
  x509_ptr cert(X509_new(), &X509_free);
  if (!cert) return cert;
  X509* c = cert.get();
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 7L * 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("ZR loopback test"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer ? issuer : c;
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
  if (!ok || X509_sign(c, issuer_key, EVP_sha256()) == 0) cert.reset();
  return cert;
}

}  // namespace

struct loopback_server::impl {
  scheme kind = scheme::https;
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  int port = -1;
  std::atomic<bool> stopping{false};
  std::filesystem::path temp_dir;
  std::string ca_file;

  mutable std::mutex mutex;
  std::map<std::string, route> routes;
  std::map<std::string, std::size_t> hits;

  pkey_ptr ca_key{nullptr, &EVP_PKEY_free};
  x509_ptr ca_cert{nullptr, &X509_free};
  pkey_ptr server_key{nullptr, &EVP_PKEY_free};
  x509_ptr server_cert{nullptr, &X509_free};

  bool make_tls_identity() {
    ca_key = new_ec_key();
    server_key = new_ec_key();
    if (!ca_key || !server_key) return false;
    ca_cert = make_certificate(ca_key.get(), "ZR loopback test CA", nullptr, ca_key.get(), 1, true);
    if (!ca_cert) return false;
    server_cert = make_certificate(server_key.get(), "127.0.0.1", ca_cert.get(), ca_key.get(), 2, false);
    if (!server_cert) return false;

    std::string dir_template = (std::filesystem::temp_directory_path() / "zr-loopback-XXXXXX").string();
    if (!mkdtemp(dir_template.data())) return false;
    temp_dir = dir_template;
    ca_file = (temp_dir / "ca.pem").string();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), ca_cert.get()) != 1) return false;
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    std::ofstream out(ca_file, std::ios::binary);
    out.write(data, size);
    return static_cast<bool>(out);
  }

  void set(std::string_view path, route r) {
    std::lock_guard<std::mutex> lock(mutex);
    routes[absolute_path(path)] = std::move(r);
  }

  void handle(const httplib::Request& request, httplib::Response& response) {
    route r;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++hits[request.path];
      auto it = routes.find(request.path);
      if (it == routes.end()) {
        response.status = 404;
        response.set_content("Not Found", "text/plain");
        return;
      }
      r = it->second;
    }
    const auto body = r.body;
    switch (r.what) {
      case route::kind::body:
        response.status = 200;
        response.set_content(*body, "application/octet-stream");
        return;
      case route::kind::status:
        response.status = r.status;
        response.set_content("status " + std::to_string(r.status), "text/plain");
        return;
      case route::kind::redirect: response.set_redirect(r.location, 302); return;
      case route::kind::chunked:
        response.set_chunked_content_provider(
            "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
              if (offset < body->size()) {
                const std::size_t n = std::min<std::size_t>(body->size() - offset, 16 * 1024);
                sink.write(body->data() + offset, n);
              } else {
                sink.done();
              }
              return true;
            });
        return;
      case route::kind::generated: {
        auto pattern = std::make_shared<std::string>(kGeneratedPieceBytes + 251, '\0');
        for (std::size_t i = 0; i < pattern->size(); ++i) (*pattern)[i] = static_cast<char>((i * 31) % 251);
        response.set_content_provider(static_cast<std::size_t>(r.size), "application/octet-stream",
                                      [pattern](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                        const std::size_t n = std::min(length, kGeneratedPieceBytes);
                                        return sink.write(pattern->data() + offset % 251, n);
                                      });
        return;
      }
      case route::kind::cut_short:
      case route::kind::stalled: {
        const bool stall = r.what == route::kind::stalled;
        response.set_content_provider(static_cast<std::size_t>(r.size), "application/octet-stream",
                                      [this, body, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                        if (offset < body->size())
                                          return sink.write(body->data() + offset, body->size() - offset);
                                        if (!stall)
                                          return false;  // closes the connection short of the announced length
                                        while (!stopping.load() && sink.is_writable())
                                          std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                        return false;
                                      });
        return;
      }
    }
  }
};

loopback_server::loopback_server(scheme s) : impl_(std::make_unique<impl>()) {
  impl& m = *impl_;
  m.kind = s;
  if (s == scheme::https) {
    if (!m.make_tls_identity()) return;
    m.server = std::make_unique<httplib::SSLServer>(m.server_cert.get(), m.server_key.get());
  } else {
    m.server = std::make_unique<httplib::Server>();
  }
  if (!m.server->is_valid()) return;
  m.server->set_tcp_nodelay(true);
  m.server->Get(".*",
                [&m](const httplib::Request& request, httplib::Response& response) { m.handle(request, response); });
  m.port = m.server->bind_to_any_port("127.0.0.1");
  if (m.port <= 0) return;
  m.listener = std::thread([&m] { m.server->listen_after_bind(); });
  for (int i = 0; i < 2000 && !m.server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

loopback_server::~loopback_server() {
  impl& m = *impl_;
  m.stopping = true;
  if (m.server) m.server->stop();
  if (m.listener.joinable()) m.listener.join();
  m.server.reset();
  if (!m.temp_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(m.temp_dir, ec);
  }
}

bool loopback_server::running() const { return impl_->server && impl_->server->is_running(); }
int loopback_server::port() const { return impl_->port; }
std::string loopback_server::origin() const {
  return std::string(impl_->kind == scheme::https ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}
std::string loopback_server::base_url() const { return origin() + kBasePath; }
std::string loopback_server::url(std::string_view path) const { return origin() + absolute_path(path); }
std::string loopback_server::ca_file() const { return impl_->ca_file; }

void loopback_server::serve(std::string_view path, std::string body) {
  route r;
  r.body = std::make_shared<std::string>(std::move(body));
  impl_->set(path, std::move(r));
}

void loopback_server::serve(std::string_view path, const std::vector<std::uint8_t>& body) {
  serve(path, std::string(body.begin(), body.end()));
}

void loopback_server::serve_generated(std::string_view path, std::uint64_t size) {
  route r;
  r.what = route::kind::generated;
  r.size = size;
  impl_->set(path, std::move(r));
}

void loopback_server::serve_chunked(std::string_view path, std::string body) {
  route r;
  r.what = route::kind::chunked;
  r.body = std::make_shared<std::string>(std::move(body));
  impl_->set(path, std::move(r));
}

void loopback_server::serve_status(std::string_view path, int status) {
  route r;
  r.what = route::kind::status;
  r.status = status;
  impl_->set(path, std::move(r));
}

void loopback_server::serve_cut_short(std::string_view path, std::string body, std::uint64_t announced) {
  route r;
  r.what = route::kind::cut_short;
  r.body = std::make_shared<std::string>(std::move(body));
  r.size = announced;
  impl_->set(path, std::move(r));
}

void loopback_server::serve_stalled(std::string_view path, std::string body, std::uint64_t announced) {
  route r;
  r.what = route::kind::stalled;
  r.body = std::make_shared<std::string>(std::move(body));
  r.size = announced;
  impl_->set(path, std::move(r));
}

void loopback_server::serve_redirect(std::string_view path, std::string location) {
  route r;
  r.what = route::kind::redirect;
  r.location = std::move(location);
  impl_->set(path, std::move(r));
}

void loopback_server::remove(std::string_view path) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->routes.erase(absolute_path(path));
}

std::size_t loopback_server::hits(std::string_view path) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->hits.find(absolute_path(path));
  return it == impl_->hits.end() ? 0 : it->second;
}

void trust_ca_file_in_process(const std::string& ca_file) {
  // Called while the process sets up its services, before any worker reads the variable.
  set_environment_variable(kCaFileVariable, ca_file);
}

ed25519_test_key::ed25519_test_key() {
  EVP_PKEY* key = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                  &EVP_PKEY_CTX_free);
  if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &key) == 1) key_ = key;
}

ed25519_test_key::~ed25519_test_key() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string ed25519_test_key::public_key_pem() const {
  if (!key_) return {};
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), static_cast<EVP_PKEY*>(key_)) != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string ed25519_test_key::public_key_base64() const {
  std::string body;
  const std::string pem = public_key_pem();
  std::size_t pos = 0;
  while (pos < pem.size()) {
    std::size_t end = pem.find('\n', pos);
    if (end == std::string::npos) end = pem.size();
    std::string line = pem.substr(pos, end - pos);
    if (line.rfind("-----", 0) != 0) body += line;
    pos = end + 1;
  }
  return body;
}

std::vector<std::uint8_t> ed25519_test_key::sign(const std::uint8_t* data, std::size_t size) const {
  std::vector<std::uint8_t> signature(64);
  std::size_t length = signature.size();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  static const std::uint8_t empty = 0;
  if (!key_ || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, data ? data : &empty, size) != 1)
    return {};
  signature.resize(length);
  return signature;
}

std::vector<std::uint8_t> ed25519_test_key::sign(std::string_view data) const {
  return sign(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

}  // namespace zr
