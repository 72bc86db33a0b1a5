// SPDX-License-Identifier: GPL-3.0-or-later
// The installed Windows HTTP client against real TLS servers on 127.0.0.1 (tls_server.py): each
// server's port and the CA files come in ZR_TEST_* variables.
#include <windows.h>

#include <psapi.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.hpp"
#include "platform/http_client.hpp"
#include "platform/windows/http_certificate.hpp"
#include "platform/windows/wide_text.hpp"
#include "support/largest_allocation.hpp"

namespace zr {
namespace {

// Drives the current HTTP client against local test servers, then checks the result it returns and
// what it handed to the request's callbacks. Environment variables supply ports and file paths,
// helpers build URLs from them, and a scope guard picks the CA file that each request is judged
// by. That setting belongs to the whole process, so it has to be in place before the request and
// stay until it returns. The last test needs no server: it loads certificates from disk and calls
// the host name matcher directly. An unset variable reads as empty, and the first test reports a
// missing port by server name.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// "TLS" becomes ZR_TEST_TLS_PORT. The temporary string lives until the call has returned, so the
// pointer passed to variable() stays valid for the lookup.
std::string port_of(const char* server) { return variable((std::string("ZR_TEST_") + server + "_PORT").c_str()); }

// A path of the Linux side, as Wine's programs open it.
std::string windows_path(const std::string& path) { return path.empty() || path[0] != '/' ? path : "Z:" + path; }

std::string url(const char* scheme, const char* host, const char* server, const std::string& path) {
  return std::string(scheme) + "://" + host + ":" + port_of(server) + path;
}
std::string tls_url(const std::string& path) { return url("https", "127.0.0.1", "TLS", path); }

// The CA file setting for a scope; an empty name leaves the system's store alone to decide.
class scoped_ca_file {
 public:
  explicit scoped_ca_file(const std::string& file) { set_environment_variable(kCaFileVariable, file); }
  // Clears the setting instead of putting back an earlier value, so two guards must not be nested:
  // the end of the inner one would also end the outer one's choice.
  ~scoped_ca_file() { set_environment_variable(kCaFileVariable, ""); }
  // A copy would clear the setting when it died, while the original was still in scope.
  scoped_ca_file(const scoped_ca_file&) = delete;
  scoped_ca_file& operator=(const scoped_ca_file&) = delete;
};

enum class ca { trusted, stranger, none };

// An unset variable also gives an empty path, which selects the system's store just as `none`
// does.
std::string ca_file(ca which) {
  if (which == ca::none) return "";
  return windows_path(variable(which == ca::trusted ? "ZR_TEST_TRUSTED_CA" : "ZR_TEST_STRANGER_CA"));
}

// What a request gave the sink, and in which order.
struct recording {
  // Counted, not flagged, so that a second call for one request shows.
  int responses = 0;
  // Once set it stays set, whatever order the later calls come in.
  bool body_before_response = false;
  std::uint64_t body = 0;
  // Empty both before a response and after one that announced no length; the response count tells
  // the two apart.
  std::optional<std::uint64_t> announced;
};

// Adds to the recording without resetting it, so a caller passes a fresh or cleared one. Both
// callbacks return true, which leaves the cap and the connection as the only things that can end
// the transfer.
http_result fetch(const std::string& target, std::uint64_t max, recording& seen) {
  http_request request;
  request.url = target;
  request.max_body_bytes = max;
  request.on_response = [&](const http_response_info& info) {
    ++seen.responses;
    seen.announced = info.content_length;
    return true;
  };
  request.on_body = [&](const std::uint8_t*, std::size_t n) {
    if (seen.responses == 0) seen.body_before_response = true;
    seen.body += n;
    return true;
  };
  return current_http_client().get(request);
}

TEST(WindowsHttp, ServersEnvironmentIsSet) {
  // Uses EXPECT and not ASSERT, so one run names every server whose port is missing.
  for (const char* server : {"TLS", "STRANGER", "ELSEWHERE", "EXPIRED", "PLAIN", "SILENT"}) {
    SCOPED_TRACE(server);
    EXPECT_FALSE(port_of(server).empty()) << "run under tls_server.py";
  }
}

// One request and its expected outcome. A status of 0 is compared like any other and is expected
// where the request fails before an HTTP answer is accepted.
struct fetch_case {
  const char* name;
  std::string url;
  ca trust;
  std::uint64_t max;
  http_error error;
  int status;         // -1: not looked at
  std::int64_t body;  // -1: some, below the cap
};

TEST(WindowsHttp, EachAnswerGivesItsResult) {
  // 1 MiB, far above every body in the table, so in the cases that use it the cap never decides.
  const std::uint64_t big = 1u << 20;
  // Several cases sit on either side of a limit: 100 bytes pass a cap of 100 and 101 do not; five
  // redirects are followed and six refused. The 101 bytes are refused from the announced length,
  // with no body delivered, while the chunked 1500 against a cap of 1000 can only be caught as the
  // bytes arrive.
  const fetch_case cases[] = {
      {"a fetch", tls_url("/hello"), ca::trusted, big, http_error::none, 200, 21},
      {"by its name", url("https", "localhost", "TLS", "/hello"), ca::trusted, big, http_error::none, 200, 21},
      {"a 404 with its body", tls_url("/missing"), ca::trusted, big, http_error::none, 404, 12},
      {"an empty body", tls_url("/bytes?n=0"), ca::trusted, big, http_error::none, 200, 0},
      {"the cap is inclusive", tls_url("/bytes?n=100"), ca::trusted, 100, http_error::none, 200, 100},
      {"too large as announced", tls_url("/bytes?n=101"), ca::trusted, 100, http_error::too_large, -1, 0},
      {"too large as received", tls_url("/chunked?n=1500"), ca::trusted, 1000, http_error::too_large, 200, -1},
      {"chunked within the cap", tls_url("/chunked?n=1500"), ca::trusted, 1500, http_error::none, 200, 1500},
      {"cut short", tls_url("/cut?n=3000"), ca::trusted, big, http_error::cut_short, -1, 1000},
      {"an unknown CA", url("https", "127.0.0.1", "STRANGER", "/hello"), ca::trusted, big, http_error::certificate, 0,
       0},
      {"another host's certificate", url("https", "127.0.0.1", "ELSEWHERE", "/hello"), ca::trusted, big,
       http_error::certificate, 0, 0},
      {"an expired certificate", url("https", "127.0.0.1", "EXPIRED", "/hello"), ca::trusted, big,
       http_error::certificate, 0, 0},
      {"a CA file of another CA", tls_url("/hello"), ca::stranger, big, http_error::certificate, 0, 0},
      {"the stranger with its own CA", url("https", "localhost", "STRANGER", "/hello"), ca::stranger, big,
       http_error::none, 200, 21},
      {"plain http to loopback", url("http", "127.0.0.1", "PLAIN", "/hello"), ca::trusted, big, http_error::none, 200,
       21},
      {"plain http elsewhere", "http://firmware.example/halvobluetoothmanager/Software", ca::trusted, big,
       http_error::bad_url, 0, 0},
      {"another scheme", "ftp://127.0.0.1/x", ca::trusted, big, http_error::bad_url, 0, 0},
      {"a file", "file:///C:/windows/win.ini", ca::trusted, big, http_error::bad_url, 0, 0},
      {"not a URL", "not a url", ca::trusted, big, http_error::bad_url, 0, 0},
      {"a redirect to plain http", tls_url("/to-plain"), ca::trusted, big, http_error::redirect_refused, -1, 0},
      {"a redirect to https", tls_url("/to-https"), ca::trusted, big, http_error::none, 200, 21},
      {"five redirects", tls_url("/redirect/5"), ca::trusted, big, http_error::none, 200, 21},
      {"a 301", tls_url("/moved/301"), ca::trusted, big, http_error::none, 200, 21},
      {"a 303", tls_url("/moved/303"), ca::trusted, big, http_error::none, 200, 21},
      {"a 307", tls_url("/moved/307"), ca::trusted, big, http_error::none, 200, 21},
      {"a 308", tls_url("/moved/308"), ca::trusted, big, http_error::none, 200, 21},
      {"a Location on a 200", tls_url("/located"), ca::trusted, big, http_error::none, 200, 4},
      {"six redirects", tls_url("/redirect/6"), ca::trusted, big, http_error::redirect_refused, -1, 0},
      {"nothing listens", "https://127.0.0.1:1/hello", ca::trusted, big, http_error::connection_refused, 0, 0},
  };
  for (const fetch_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so trusted and stranger cases alternate within one process and the
    // client has to honour the setting of the moment.
    const scoped_ca_file trust(ca_file(c.trust));
    recording seen;
    const http_result result = fetch(c.url, c.max, seen);
    EXPECT_EQ(result.error, c.error);
    if (c.status >= 0) {
      EXPECT_EQ(result.status, c.status);
    }
    if (c.body >= 0) {
      EXPECT_EQ(result.body_bytes, static_cast<std::uint64_t>(c.body));
    } else {
      // Pieces accepted before the overrun count, but their sum may not pass the cap: at most 1000
      // of the 1500 chunked bytes.
      EXPECT_LE(result.body_bytes, c.max);
    }
    // The client's count has to match what the sink was given, after failures too. Behind a
    // redirect this also shows the body of an intermediate answer if it leaked into the sink.
    EXPECT_EQ(seen.body, result.body_bytes);
    EXPECT_FALSE(seen.body_before_response);
    // Redirect answers are not reported: "/redirect/5" passes through five of them, yet the sink
    // hears of one response.
    EXPECT_LE(seen.responses, 1);
    if (c.error == http_error::none) {
      EXPECT_EQ(seen.responses, 1);
    }
    // These failures must be found before the sink hears anything. The case that is too large as
    // received has a body of -1 and is left out, since its response was acceptable when it came.
    if (c.error == http_error::certificate || (c.error == http_error::too_large && c.body == 0)) {
      EXPECT_EQ(seen.responses, 0);
    }
  }
}

TEST(WindowsHttp, TheRequestAsksForAFreshAnswerUnderTheUpdatersName) {
  const scoped_ca_file trust(ca_file(ca::trusted));
  http_request request;
  request.url = tls_url("/request");
  request.max_body_bytes = 1000;
  std::string echoed;
  // The server answers with the request's own header lines; they are appended because the body may
  // come in several pieces.
  request.on_body = [&](const std::uint8_t* data, std::size_t n) {
    echoed.append(reinterpret_cast<const char*>(data), n);
    return true;
  };
  ASSERT_TRUE(current_http_client().get(request).complete());
  // Matched only up to the slash, so a new version number does not break the test.
  EXPECT_NE(echoed.find("User-Agent: ZRSeriesUpdater/"), std::string::npos) << echoed;
  // The line break is part of the match, so further directives after no-cache would fail it.
  EXPECT_NE(echoed.find("Cache-Control: no-cache\n"), std::string::npos) << echoed;
}

// Without a CA file the system's store decides, and it does not know the test CA. Wine says so
// as a failed secure channel, Windows as a refused certificate. A connection to the same server
// that the CA file let through just before is not used again.
TEST(WindowsHttp, WithoutACaFileTheSystemStoreDecides) {
  {
    const scoped_ca_file trust(ca_file(ca::trusted));
    recording seen;
    // Must succeed first: it shows that the server is up and its certificate acceptable, so the
    // refusal below can only come from the changed setting.
    ASSERT_TRUE(fetch(tls_url("/hello"), 100, seen).complete());
  }
  const scoped_ca_file trust("");
  recording seen;
  const http_result result = fetch(tls_url("/hello"), 100, seen);
  EXPECT_TRUE(result.error == http_error::certificate || result.error == http_error::tls)
      << static_cast<int>(result.error);
  EXPECT_EQ(seen.responses, 0);
}

TEST(WindowsHttp, TheAnnouncedLengthReachesTheSinkFirst) {
  const scoped_ca_file trust(ca_file(ca::trusted));
  recording seen;
  EXPECT_TRUE(fetch(tls_url("/bytes?n=10000"), 1u << 20, seen).complete());
  EXPECT_EQ(seen.announced, std::optional<std::uint64_t>(10000));
  // Cleared so that the second check cannot pass or fail on the first request's values.
  seen = {};
  EXPECT_TRUE(fetch(tls_url("/chunked?n=10"), 1u << 20, seen).complete());
  EXPECT_EQ(seen.announced, std::nullopt);
}

TEST(WindowsHttp, ASinkThatRefusesEndsTheTransfer) {
  const scoped_ca_file trust(ca_file(ca::trusted));
  // The first pass refuses at the response, the second accepts it and refuses the first piece of
  // the body.
  for (bool at_response : {true, false}) {
    SCOPED_TRACE(at_response);
    http_request request;
    request.url = tls_url("/bytes?n=10000000");
    // Equal to the body's size, so the cap cannot be what ends the transfer.
    request.max_body_bytes = 10000000;
    std::uint64_t taken = 0;
    request.on_response = [&](const http_response_info&) { return !at_response; };
    request.on_body = [&](const std::uint8_t*, std::size_t n) {
      taken += n;
      return false;
    };
    const http_result result = current_http_client().get(request);
    EXPECT_EQ(result.error, http_error::refused_by_sink);
    // A refused piece is not counted as received, even though the sink has added it to `taken`.
    EXPECT_EQ(result.body_bytes, 0u);
    EXPECT_LT(taken, 10000000u);
  }
}

// The peak never falls while the process lives, so the difference of two readings is the growth
// between them. A failed query gives 0, which the test checks for.
std::uint64_t peak_working_set() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  return ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

// The body's pattern as the server makes it, checked piece by piece without keeping it.
TEST(WindowsHttp, ALargeDownloadIsHandedOverInBoundedPieces) {
  const scoped_ca_file trust(ca_file(ca::trusted));
  // 200 MiB, well beyond both memory bounds below, so a client that kept the whole body would
  // break them.
  const std::uint64_t size = 200ull << 20;
  http_request request;
  request.url = tls_url("/bytes?n=" + std::to_string(size));
  request.max_body_bytes = size;
  std::uint64_t at = 0;
  bool intact = true;
  std::size_t largest_piece = 0;
  std::uint64_t progress = 0;
  // The position runs on across calls, so the check does not depend on how the body is cut. The
  // pattern starts 7, 138, 13 and repeats every 256 bytes; a mismatch returns false and ends the
  // download early.
  request.on_body = [&](const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n && intact; ++i, ++at)
      intact = data[i] == static_cast<std::uint8_t>(((at % 256) * 131 + 7) % 256);
    largest_piece = std::max(largest_piece, n);
    return intact;
  };
  request.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    progress = received;
    EXPECT_EQ(total, std::optional<std::uint64_t>(size));
  };
  const std::uint64_t peak_before = peak_working_set();
  http_result result;
  // The helper returns the allocation size, so the request's result leaves through the capture.
  const std::size_t largest =
      testing_support::largest_allocation_during([&] { result = current_http_client().get(request); });
  const std::uint64_t peak_after = peak_working_set();
  EXPECT_TRUE(result.complete());
  EXPECT_TRUE(intact) << "at byte " << at;
  EXPECT_EQ(result.body_bytes, size);
  // The last progress call has to report the complete body, not the state one piece earlier.
  EXPECT_EQ(progress, size);
  EXPECT_LE(largest_piece, 1u << 20);
  EXPECT_LT(largest, 4u << 20) << "a buffer grew with the body";
  EXPECT_GT(peak_after, 0u);
  EXPECT_LT(peak_after - peak_before, 64ull << 20) << "the working set grew with the body";
}

// Real time: these are real sockets.
TEST(WindowsHttp, ACancelEndsTheTransferPromptly) {
  const scoped_ca_file trust(ca_file(ca::trusted));
  struct cancel_case {
    const char* name;
    std::string path;
    bool after_some_body;  // cancel once a MiB has come, else 300 ms after the start
  };
  // Each case blocks the client at a different stage. "/silent" is asked of the TLS server, so the
  // handshake is over and only the answer is missing; the empty path goes to the SILENT server,
  // where the handshake itself hangs.
  const cancel_case cases[] = {
      {"mid-body", "/bytes?n=104857600", true},
      {"while the body stalls", "/stall?n=10", false},
      {"while the server sends no answer", "/silent", false},
      {"during the TLS handshake", "", false},
  };
  for (const cancel_case& c : cases) {
    SCOPED_TRACE(c.name);
    http_request request;
    request.url = c.path.empty() ? url("https", "127.0.0.1", "SILENT", "/hello") : tls_url(c.path);
    request.max_body_bytes = 1ull << 30;
    std::uint64_t taken = 0;
    int asked = 0;
    const auto start = std::chrono::steady_clock::now();
    // Starts at the beginning of the request, so a long wait before the first question counts as a
    // gap too.
    auto last_asked = start;
    std::chrono::steady_clock::duration longest_gap{};
    std::optional<std::chrono::steady_clock::time_point> refused_at;
    request.keep_going = [&] {
      ++asked;
      const auto now = std::chrono::steady_clock::now();
      longest_gap = std::max(longest_gap, now - last_asked);
      last_asked = now;
      const bool go_on = c.after_some_body ? taken < (1u << 20)
                                           : std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300);
      // Only the first refusal is kept; being asked again must not shorten the measured delay.
      if (!go_on && !refused_at) refused_at = std::chrono::steady_clock::now();
      return go_on;
    };
    request.on_body = [&](const std::uint8_t*, std::size_t n) {
      taken += n;
      return true;
    };
    const http_result result = current_http_client().get(request);
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_EQ(result.error, http_error::cancelled);
    ASSERT_TRUE(refused_at.has_value());
    // Covers the stretch after the refusal, which the gaps between questions do not measure.
    EXPECT_LT(ended - *refused_at, std::chrono::seconds(1));
    EXPECT_GE(asked, 2);
    EXPECT_LT(longest_gap, std::chrono::seconds(1)) << "the go-on test was not asked every second";
    if (c.after_some_body) {
      // 100 MiB is the full body, so less means that the transfer really stopped midway.
      EXPECT_LT(taken, 100u << 20);
    }
  }
}

// Real time: the handshake waits on a socket that never answers.
TEST(WindowsHttp, TheConnectTimeOutCoversTheHandshake) {
  const scoped_ca_file trust(ca_file(ca::trusted));
  http_request request;
  request.url = url("https", "127.0.0.1", "SILENT", "/hello");
  request.max_body_bytes = 100;
  request.connect_timeout_ms = 300;
  const auto start = std::chrono::steady_clock::now();
  const http_result result = current_http_client().get(request);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.error, http_error::timed_out);
  // The lower bound shows that the client waited its time out and did not fail early for another
  // reason; the upper one leaves slack for a busy machine.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(3));
}

// A certificate that tls_server.py made, from its PEM file.
PCCERT_CONTEXT load_certificate(const std::string& name) {
  std::ifstream in(windows_path(variable("ZR_TEST_CERTIFICATES")) + "/" + name + ".pem", std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  // The first call has no buffer and only asks for the decoded size; the second fills a buffer of
  // that size.
  if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr))
    return nullptr;
  std::vector<BYTE> der(size);
  if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                              nullptr, nullptr))
    return nullptr;
  // The context keeps its own copy of the encoded bytes, so the local buffer may go. The caller
  // owns the context and must free it; null means that it could not be made.
  return ::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
}

TEST(CertificateNames, TheAlternativeNamesDecideAndTheCommonNameOnlyWithoutThem) {
  struct name_case {
    const char* certificate;
    const char* host;
    bool matches;
  };
  const name_case cases[] = {
      {"server", "127.0.0.1", true},
      {"server", "localhost", true},
      {"server", "LocalHost", true},
      {"server", "127.0.0.2", false},
      {"server", "[::1]", false},
      {"server", "server", false},  // its common name: the alternative names decide
      {"wildcard", "a.example.test", true},
      {"wildcard", "A.Example.Test", true},
      {"wildcard", "b.a.example.test", false},  // the star is one label
      {"wildcard", "example.test", false},
      {"wildcard", ".example.test", false},
      {"wildcard", "a.example.tes", false},
      {"wildcard", "[::1]", true},
      {"wildcard", "[::2]", false},
      {"wildcard", "::1", false},  // not as a URL names it
      {"wildcard", "[::1", false},
      {"wildcard", "0.0.0.1", false},
      {"common-name", "common-name", true},
      {"common-name", "other-name", false},
      {"common-name", "ops@example.test", false},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(std::string(c.certificate) + " for " + c.host);
    const PCCERT_CONTEXT cert = load_certificate(c.certificate);
    // Stops here on a certificate that did not load, so the matcher is not called with null.
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(win::certificate_names_host(cert, win::widen(c.host)), c.matches);
    ::CertFreeCertificateContext(cert);
  }
}

}  // namespace
}  // namespace zr
