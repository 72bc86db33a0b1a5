// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A firmware server on 127.0.0.1 for the tests, the benchmarks and the demo. It speaks HTTPS
// with a certificate for 127.0.0.1 and localhost, issued at start-up by a CA of its own whose
// certificate it writes to a PEM file in its temporary folder (ca_file()); point the client at
// it with ZR_UPDATER_CA_FILE. A client that trusts another server's CA must refuse this one.
// Where the build has no TLS library for it (Windows: has_tls() is false) only plain http runs.
//
// Paths are given relative to the base URL ("Software", "files/zr2.bin") or absolute ("/x").
// Each path answers as it was last set; an unknown path answers 404. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zr {

class loopback_server {
 public:
  enum class scheme { https, http };

  // Starts listening on a free port; check running(). By default https, or plain http where
  // the build has no TLS for the server.
  explicit loopback_server(scheme s = default_scheme());
  ~loopback_server();  // stops, also ending stalled answers, and removes folder()
  loopback_server(const loopback_server&) = delete;
  loopback_server& operator=(const loopback_server&) = delete;

  bool running() const;
  int port() const;
  std::string origin() const;    // "https://127.0.0.1:PORT"
  std::string base_url() const;  // origin() + "/halvobluetoothmanager/"
  std::string url(std::string_view path) const;
  std::string ca_file() const;  // empty in plain-http mode
  std::string folder() const;   // the server's own temporary folder, removed with it

  // Whether https can run in this build, and the scheme that follows from it.
  static bool has_tls();
  static scheme default_scheme() { return has_tls() ? scheme::https : scheme::http; }

  // 200 with this body and its Content-Length (an empty body is an empty 200).
  void serve(std::string_view path, std::string body);
  void serve(std::string_view path, const std::vector<std::uint8_t>& body);
  // 200 with `size` bytes made while they are sent (byte i is i * 31 mod 251), so a large
  // body costs the server no memory.
  void serve_generated(std::string_view path, std::uint64_t size);
  // The body without a Content-Length (chunked transfer).
  void serve_chunked(std::string_view path, std::string body);
  // This status with a short text body (404, 500, ...).
  void serve_status(std::string_view path, int status);
  // Content-Length `announced` but only `body` is sent, then the connection closes.
  void serve_cut_short(std::string_view path, std::string body, std::uint64_t announced);
  // Content-Length `announced`, `body` is sent, then nothing more until the server stops.
  void serve_stalled(std::string_view path, std::string body, std::uint64_t announced);
  // 302 to `location` (any URL, such as a plain-http one).
  void serve_redirect(std::string_view path, std::string location);
  void remove(std::string_view path);

  // GET requests seen for the path so far.
  std::size_t hits(std::string_view path) const;

  struct impl;

 private:
  std::unique_ptr<impl> impl_;
};

// Sets ZR_UPDATER_CA_FILE for this process, so the real HTTP client trusts `ca_file` instead
// of the system's CAs; the empty text unsets it.
void trust_ca_file_in_process(const std::string& ca_file);

// An Ed25519 key pair for signing test installers the way the publisher does.
class ed25519_test_key {
 public:
  ed25519_test_key();
  ~ed25519_test_key();
  ed25519_test_key(const ed25519_test_key&) = delete;
  ed25519_test_key& operator=(const ed25519_test_key&) = delete;

  bool valid() const { return key_ != nullptr; }
  std::string public_key_pem() const;
  std::string public_key_base64() const;  // the PEM body alone, the form of the build setting
  std::vector<std::uint8_t> sign(const std::uint8_t* data, std::size_t size) const;  // 64 bytes
  std::vector<std::uint8_t> sign(std::string_view data) const;

 private:
  void* key_ = nullptr;  // EVP_PKEY* (OpenSSL), gcry_sexp_t of the pair (libgcrypt)
};

}  // namespace zr
