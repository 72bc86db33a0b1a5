// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/server/loopback_server.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "emulator/server/tls_server.hpp"
#include "platform/environment.hpp"
#include "platform/http_client.hpp"
#include "platform/utf8_path.hpp"

namespace zr {

namespace {

constexpr const char* kBasePath = "/halvobluetoothmanager/";
// The most that one call of the generated-body provider hands to the sink.
constexpr std::size_t kGeneratedPieceBytes = 256 * 1024;

// How one path is answered; what decides which of the other fields handle() reads.
struct route {
  enum class kind { body, generated, chunked, status, cut_short, stalled, redirect } what = kind::body;
  // Shared, so copying a route does not copy its body, and a transfer keeps the body alive after
  // the route is replaced.
  std::shared_ptr<const std::string> body = std::make_shared<std::string>();
  std::uint64_t size = 0;  // generated size, or the announced length
  int status = 200;
  std::string location;
};

// Builds the key for both routes and hits: "a.bin" is placed under kBasePath, while "/a.bin" is
// kept as it is. Registering and querying must both go through here to meet the same entry.
std::string absolute_path(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return kBasePath + std::string(path);
}

// A new folder of the server's own in the temporary folder (the owner's only, where the system
// has modes), made under a name that no one holds yet; empty when none can be made.
std::filesystem::path make_server_folder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return {};
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "zr-loopback-%08x", static_cast<unsigned>(random()));
    fs::path folder = temp / name;
    // True only if this call created the folder. An existing folder gives false, and the loop
    // tries another random name, so a folder made by someone else is not taken over.
    if (fs::create_directory(folder, ec)) {
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
      return folder;
    }
    // Errors other than a taken name, such as a missing write permission, would recur with each
    // name, so the loop gives up.
    if (ec && ec != std::errc::file_exists) return {};
  }
  return {};
}

}  // namespace

struct loopback_server::impl {
  scheme kind = scheme::https;
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  int port = -1;
  // Atomic because the destructor sets it while a stalled transfer reads it on another thread,
  // without the mutex.
  std::atomic<bool> stopping{false};
  std::filesystem::path folder;
  // Passed to make_tls_server() for HTTPS; stays empty for plain HTTP.
  std::string ca_file;

  mutable std::mutex mutex;
  std::map<std::string, route> routes;
  std::map<std::string, std::size_t> hits;

  // Replaces an earlier route for the same path but leaves its hit count running.
  void set(std::string_view path, route r) {
    std::lock_guard<std::mutex> lock(mutex);
    routes[absolute_path(path)] = std::move(r);
  }

  void handle(const httplib::Request& request, httplib::Response& response) {
    route r;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Counted before the lookup, so requests answered with 404 show up in hits() too.
      ++hits[request.path];
      auto it = routes.find(request.path);
      if (it == routes.end()) {
        response.status = 404;
        response.set_content("Not Found", "text/plain");
        return;
      }
      r = it->second;
    }
    // The providers below run after handle() has returned and r is gone, so they capture this
    // shared pointer by value.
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
              // offset is the number of body bytes sent so far. A body of 40000 bytes goes out as
              // 16384, 16384 and 7232 bytes, and the next call ends the stream.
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
        // The byte at position i is (i * 31) % 251, which repeats every 251 bytes. The 251 extra
        // bytes let a full piece start at any phase from 0 to 250 without running past the end.
        auto pattern = std::make_shared<std::string>(kGeneratedPieceBytes + 251, '\0');
        for (std::size_t i = 0; i < pattern->size(); ++i) (*pattern)[i] = static_cast<char>((i * 31) % 251);
        response.set_content_provider(static_cast<std::size_t>(r.size), "application/octet-stream",
                                      [pattern](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                        const std::size_t n = std::min(length, kGeneratedPieceBytes);
                                        // Starting at offset % 251 keeps the content independent
                                        // of how it is split: the piece at offset 262144 starts at
                                        // pattern byte 100, just where the previous one stopped.
                                        return sink.write(pattern->data() + offset % 251, n);
                                      });
        return;
      }
      case route::kind::cut_short:
      case route::kind::stalled: {
        const bool stall = r.what == route::kind::stalled;
        // Announces r.size as the length, while the provider has only body to send; the difference
        // is what the client waits for in vain.
        response.set_content_provider(static_cast<std::size_t>(r.size), "application/octet-stream",
                                      [this, body, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                        if (offset < body->size())
                                          return sink.write(body->data() + offset, body->size() - offset);
                                        if (!stall)
                                          return false;  // closes the connection short of the announced length
                                        // Holds the connection open without data until the client
                                        // leaves or the server stops. Without the stopping check,
                                        // a waiting client could block the destructor.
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
  m.folder = make_server_folder();
  // Failures here and below just return without throwing, so the caller has to check running()
  // before using the server.
  if (m.folder.empty()) return;
  if (s == scheme::https)
    m.server = loopback::make_tls_server(m.folder, m.ca_file);
  else
    m.server = std::make_unique<httplib::Server>();
  if (!m.server || !m.server->is_valid()) return;
  m.server->set_tcp_nodelay(true);
  // One request per connection: a client that keeps its idle connections open (WinHTTP does)
  // would otherwise hold stop() for the whole keep-alive time of each.
  m.server->set_keep_alive_max_count(1);
  m.server->Get(".*",
                [&m](const httplib::Request& request, httplib::Response& response) { m.handle(request, response); });
  // The system picks a free port. Binding before the thread starts means port() and the URLs are
  // valid as soon as the constructor returns.
  m.port = m.server->bind_to_any_port("127.0.0.1");
  if (m.port <= 0) return;
  m.listener = std::thread([&m] { m.server->listen_after_bind(); });
  // Waits for the listener to start, for about 2 seconds at least before giving up (2000 sleeps of
  // 1 ms), so that running() is normally true on return.
  for (int i = 0; i < 2000 && !m.server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

loopback_server::~loopback_server() {
  impl& m = *impl_;
  // Set before stop(), so that stalled transfers notice it and let the listener finish.
  m.stopping = true;
  if (m.server) m.server->stop();
  // The thread uses the server object, so it must end before reset() destroys it.
  if (m.listener.joinable()) m.listener.join();
  m.server.reset();
  if (!m.folder.empty()) {
    std::error_code ec;
    // Errors go into ec and are ignored, as a destructor must not throw.
    std::filesystem::remove_all(m.folder, ec);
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
std::string loopback_server::folder() const { return utf8_text(impl_->folder); }

void loopback_server::serve(std::string_view path, std::string body) {
  route r;
  r.body = std::make_shared<std::string>(std::move(body));
  impl_->set(path, std::move(r));
}

void loopback_server::serve(std::string_view path, const std::vector<std::uint8_t>& body) {
  serve(path, std::string(body.begin(), body.end()));
}

// Stores only the size; the bytes are produced during the transfer, so a huge download needs no
// matching memory.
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

// announced should exceed the body's size, otherwise nothing is missing from the transfer.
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

// Later requests get 404; the hit count stays, and a transfer already running keeps its own copy.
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

// Drops the PEM lines that begin with five dashes and joins the rest. An Ed25519 public key is 44
// bytes in this form, which gives 60 characters; an empty PEM gives an empty string.
std::string ed25519_test_key::public_key_base64() const {
  std::string body;
  const std::string pem = public_key_pem();
  std::size_t pos = 0;
  while (pos < pem.size()) {
    std::size_t end = pem.find('\n', pos);
    // A last line without a newline still counts; pos then moves past the end and the loop stops.
    if (end == std::string::npos) end = pem.size();
    std::string line = pem.substr(pos, end - pos);
    if (line.rfind("-----", 0) != 0) body += line;
    pos = end + 1;
  }
  return body;
}

std::vector<std::uint8_t> ed25519_test_key::sign(std::string_view data) const {
  return sign(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

}  // namespace zr
