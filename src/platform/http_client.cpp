// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/http_client.hpp"

#include <string>

namespace zr {

namespace {

// Keeps the process-wide HTTP client in a slot and turns results into short texts for messages.
// Until set_http_client installs another, current_http_client hands out an object whose get
// answers at once with status 0 and no_client, so callers need no null test. The two text helpers
// touch neither the slot nor the network.
class no_http_client final : public http_client {
 public:
  http_result get(const http_request&) override { return {0, http_error::no_client, 0}; }
};

no_http_client g_none;
service_slot<http_client> g_http{&g_none};

}  // namespace

std::string http_failure_cause(const http_result& r) {
  // The status says more than that the caller refused the answer because of it.
  if (r.status != 0 && r.status != 200 && (r.error == http_error::none || r.error == http_error::refused_by_sink))
    return "HTTP " + std::to_string(r.status);
  // Reached with status 0 or 200, or with another status whose transfer broke by itself: a 404
  // with cut_short reads "connection closed early", not "HTTP 404".
  switch (r.error) {
    case http_error::none: return r.status == 200 ? std::string() : "no answer";
    case http_error::no_client: return "no HTTP client";
    case http_error::bad_url: return "URL refused";
    case http_error::cancelled: return "cancelled";
    case http_error::refused_by_sink: return "answer refused";
    case http_error::too_large: return "answer too large";
    case http_error::cut_short: return "connection closed early";
    case http_error::host_not_found: return "host not found";
    case http_error::connection_refused: return "connection refused";
    case http_error::timed_out: return "timed out";
    case http_error::connect: return "no connection";
    case http_error::certificate: return "certificate not trusted";
    case http_error::tls: return "TLS handshake failed";
    case http_error::redirect_refused: return "redirect refused";
    case http_error::stalled: return "timed out (the answer stalled)";
    case http_error::transport: return "transfer failed";
  }
  return "transfer failed";
}

std::string url_host(const std::string& url) {
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
  // The last '@' counts, so user info that holds an '@' itself is dropped whole and stays out of
  // messages.
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  return authority;
}

http_client& current_http_client() { return g_http.get(); }
http_client* set_http_client(http_client* client) { return g_http.set(client); }

}  // namespace zr
