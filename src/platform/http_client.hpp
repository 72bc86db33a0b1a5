// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One HTTP GET, as every fetch of the updater needs it: the body handed over piece by piece, a
// go-on test that is asked even while the server sends nothing, and a size cap enforced while
// the body arrives. The platform installs the real client; until then every request fails.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/service.hpp"

namespace zr {

enum class http_error {
  none,                // the request ran to the end; look at the status
  no_client,           // no HTTP client is installed
  bad_url,             // not a URL, or a scheme this client refuses (plain http off loopback)
  cancelled,           // the go-on test failed
  refused_by_sink,     // on_response or on_body returned false
  too_large,           // the body (announced or received) exceeds max_body_bytes
  cut_short,           // the connection ended before the announced length
  host_not_found,      // the host name (or the proxy's) did not resolve
  connection_refused,  // nothing answered at the address
  timed_out,           // the connection was not made within the connect time-out
  connect,             // any other failure to connect
  certificate,         // the server's certificate was not trusted (its issuer, its name, its dates)
  tls,                 // the TLS handshake failed otherwise
  redirect_refused,    // a redirect to a scheme other than https, or too many redirects
  stalled,             // the body stayed below the low-speed limit for too long
  transport,           // any other failure of the transfer
};

struct http_response_info {
  int status = 0;
  // The announced Content-Length, when the server sent one.
  std::optional<std::uint64_t> content_length;
};

struct http_request {
  std::string url;
  // Inclusive cap on the body; a longer body (announced or received) fails with too_large.
  std::uint64_t max_body_bytes = 0;
  // Asked before the request and at least once a second until the transfer ends, also while
  // the server sends nothing. False cancels. Null means "go on".
  std::function<bool()> keep_going;
  // Once, with the final response's status and length, before any body piece; false aborts.
  std::function<bool(const http_response_info&)> on_response;
  // Each piece of the body as it arrives; false aborts.
  std::function<bool(const std::uint8_t* data, std::size_t size)> on_body;
  // Bytes of the body so far and the announced total (nothing when unknown).
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
  // The connect time-out in milliseconds; 0: the client's own (15 s).
  std::int64_t connect_timeout_ms = 0;
};

struct http_result {
  int status = 0;  // of the final response; 0 when none arrived
  http_error error = http_error::none;
  std::uint64_t body_bytes = 0;  // taken by on_body

  bool complete() const { return error == http_error::none; }
};

// What a user is told about a failed request, in a few words: "HTTP 404" for an answer other
// than 200, else the error's ("certificate not trusted", "connection refused", "timed out",
// "host not found", ...). Empty for a complete 200.
std::string http_failure_cause(const http_result& result);
// The host (with its port, when the URL names one) that `url` asks, for messages; empty when
// the URL names none.
std::string url_host(const std::string& url);

class http_client {
 public:
  virtual ~http_client() = default;
  // Blocks until the transfer ends. Thread-safe: requests may run on several threads at once.
  virtual http_result get(const http_request& request) = 0;
  // A hint from a caller about to fill `size` bytes at `data` with a body: the platform may
  // back the range with large pages, so that touching it for the first time costs fewer
  // page faults. Call it before the first write; it may do nothing.
  virtual void prepare_body_buffer(void* data, std::size_t size) {
    (void)data;
    (void)size;
  }
};

// The installed client, or one that fails every request with no_client.
http_client& current_http_client();
http_client* set_http_client(http_client* client);
using scoped_http_client = scoped_service<http_client, set_http_client>;

// Environment variable naming an extra CA bundle (PEM) that the real client trusts instead of
// the system's, for tests and the demo. Verification itself can never be turned off.
inline constexpr const char* kCaFileVariable = "ZR_UPDATER_CA_FILE";

}  // namespace zr
