// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The HTTP client over libcurl with OpenSSL: HTTPS only (plain http for loopback hosts alone),
// redirects only to HTTPS, peer and host verification always on.
#include "platform/http_client.hpp"

namespace zr {

class curl_http_client final : public http_client {
 public:
  curl_http_client();
  http_result get(const http_request& request) override;
  void prepare_body_buffer(void* data, std::size_t size) override;
};

}  // namespace zr
