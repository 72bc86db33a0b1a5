// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/loopback.hpp"

#include <string>

#include "platform/text.hpp"

namespace zr {

namespace {
// Decides from the text of a host name alone, without a name lookup, whether it means this
// machine. The fixed IPv6 and localhost spellings are tried first, then a strict parse of four
// decimal octets.
bool is_ipv4_loopback(std::string_view host) {
  int octets = 0;
  int first = -1;
  while (true) {
    std::size_t digits = 0;
    int value = 0;
    while (digits < host.size() && digits < 3 && host[digits] >= '0' && host[digits] <= '9') {
      value = value * 10 + (host[digits] - '0');
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    if (octets == 0) first = value;
    ++octets;
    host.remove_prefix(digits);
    if (host.empty()) break;
    // A fourth digit ends here too: 1270.0.0.1 stops after 127 and finds 0 instead of a dot. So
    // does a dot after the fourth octet.
    if (host.front() != '.' || octets == 4) return false;
    host.remove_prefix(1);
  }
  return octets == 4 && first == 127;
}
}  // namespace

bool is_loopback_host(std::string_view host) {
  if (host == "[::1]" || host == "::1") return true;
  if (equals_ignoring_ascii_case(host, "localhost")) return true;
  return is_ipv4_loopback(host);
}

}  // namespace zr
