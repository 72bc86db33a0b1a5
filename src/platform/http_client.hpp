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
  none,              // the request ran to the end; look at the status
  no_client,         // no HTTP client is installed
  bad_url,           // not a URL, or a scheme this client refuses (plain http off loopback)
  cancelled,         // the go-on test failed
  refused_by_sink,   // on_response or on_body returned false
  too_large,         // the body (announced or received) exceeds max_body_bytes
  cut_short,         // the connection ended before the announced length
  connect,           // name resolution, connection or connect time-out
  tls,               // the handshake failed or the server's certificate was refused
  redirect_refused,  // a redirect to a scheme other than https, or too many redirects
  stalled,           // the body stayed below the low-speed limit for too long
  transport,         // any other failure of the transfer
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
};

struct http_result {
  int status = 0;  // of the final response; 0 when none arrived
  http_error error = http_error::none;
  std::uint64_t body_bytes = 0;  // taken by on_body

  bool complete() const { return error == http_error::none; }
};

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
