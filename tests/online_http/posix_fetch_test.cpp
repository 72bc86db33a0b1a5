// SPDX-License-Identifier: GPL-3.0-or-later
// The fetches' cases that need POSIX: proxy variables set by setenv, and a raw socket that never
// answers. Windows leaves this file out: its client reads no proxy variables, and the causes
// these cases name are TLS's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "http_fixture.hpp"
#include "online/fetch.hpp"
#include "platform/http_client.hpp"

namespace zr::testing_http {
namespace {

using fetch_test = http_test;

std::string fetched(const std::string& url) {
  std::vector<std::uint8_t> bytes;
  return fetch_url(url, bytes) ? as_text(bytes) : "(failed)";
}

// Sets an environment variable for the scope and puts back what was there.
class scoped_env {
 public:
  scoped_env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~scoped_env() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(fetch_test, LoopbackRequestsNeverGoThroughAProxy) {
  loopback_server plain(loopback_server::scheme::http);
  ASSERT_TRUE(plain.running());
  plain.serve("Software", "plain list");
  server().serve("proxied", "tls list");
  // Nothing listens there: a request sent to this proxy fails.
  const char* proxy = "http://127.0.0.1:1";
  const scoped_env http_proxy("http_proxy", proxy);
  const scoped_env https_proxy("https_proxy", proxy);
  const scoped_env all_proxy("ALL_PROXY", proxy);
  EXPECT_EQ(fetched(plain.url("Software")), "plain list");
  EXPECT_EQ(fetched(server().url("proxied")), "tls list");
}

// A socket that takes connections into its backlog and never answers: the TLS handshake waits.
class silent_listener {
 public:
  silent_listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~silent_listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  silent_listener(const silent_listener&) = delete;
  silent_listener& operator=(const silent_listener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Each fetch says why it failed and which host it asked: what the front ends' lines and the
// desktop program's debug channel tell the user.
TEST_F(fetch_test, FailedFetchesNameTheHostAndTheCause) {
  loopback_server stranger;  // a CA this process does not trust
  ASSERT_TRUE(stranger.running());
  stranger.serve("Software", "not to be trusted");
  server().serve_status("cause-404", 404);
  server().serve_cut_short("cause-cut", "abc", 100);
  int closed_port = 0;
  {
    loopback_server gone;
    closed_port = gone.port();
  }
  silent_listener silent;
  ASSERT_NE(silent.port(), 0);
  const std::string closed = "https://127.0.0.1:" + std::to_string(closed_port) + "/x/Software";
  const std::string quiet = "https://127.0.0.1:" + std::to_string(silent.port()) + "/x/Software";
  struct cause_case {
    std::string url;
    std::string cause;
  };
  const cause_case cases[] = {
      {stranger.url("Software"), "certificate not trusted"},
      {server().url("cause-404"), "HTTP 404"},
      {server().url("cause-cut"), "connection closed early"},
      {closed, "connection refused"},
      {quiet, "timed out"},
  };
  for (const cause_case& k : cases) {
    SCOPED_TRACE(k.url);
    const std::string host = url_host(k.url);
    for (int fetch = 0; fetch < 3; ++fetch) {
      SCOPED_TRACE(fetch);
      fetch_failure failure;
      fetch_options options;
      options.failure = &failure;
      options.connect_timeout_ms = 300;  // the client's own 15 s, shortened for the silent server
      std::vector<std::uint8_t> bytes;
      std::atomic<bool> run{true};
      bool ok = true;
      if (fetch == 0) ok = fetch_url_with(k.url, bytes, options);
      if (fetch == 1) ok = fetch_url_cancellable_with(k.url, bytes, &run, nullptr, options);
      if (fetch == 2) ok = !download_url_to_file_with(k.url, (dir_ / "out.bin").string(), options).empty();
      EXPECT_FALSE(ok);
      EXPECT_EQ(failure.cause, k.cause);
      EXPECT_EQ(failure.url, k.url);
      EXPECT_EQ(failure.host, host);
      EXPECT_EQ(describe(failure), host + ": " + k.cause);
      EXPECT_EQ(describe(failure, true), host + ": " + k.cause + " (" + k.url + ")");
    }
  }
  // A success leaves the record alone.
  server().serve("cause-fine", "fine");
  fetch_failure untouched{"u", "h", "c"};
  fetch_options options;
  options.failure = &untouched;
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(fetch_url_with(server().url("cause-fine"), bytes, options));
  EXPECT_EQ(untouched.cause, "c");
}

}  // namespace
}  // namespace zr::testing_http
