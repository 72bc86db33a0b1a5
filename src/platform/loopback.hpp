// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plain http is allowed only to this machine; both the URL override and the HTTP client ask here.
#include <string_view>

namespace zr {

// 127.0.0.0/8 in dotted-quad form, "localhost" in any case, and "[::1]" or "::1".
bool is_loopback_host(std::string_view host);

}  // namespace zr
