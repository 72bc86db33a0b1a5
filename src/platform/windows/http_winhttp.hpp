// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The HTTP client over WinHTTP: HTTPS only (plain http for loopback hosts alone), redirects only
// to HTTPS, the system's proxy settings and certificate store, or the CA file when one is named.
#include "platform/http_client.hpp"

namespace zr {

class winhttp_client final : public http_client {
 public:
  http_result get(const http_request& request) override;
};

}  // namespace zr
