// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/server.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/http_client.hpp"
#include "platform/loopback.hpp"
#include "platform/open_file.hpp"
#include "platform/text.hpp"
#include "platform/utf8_path.hpp"
#include "zr/build_config.hpp"

namespace zr {
namespace {

// No slash in front, since base_url_for_host adds it, but one at the end, because the list names
// and file parts are appended directly.
constexpr std::string_view kBasePath = "halvobluetoothmanager/";

std::string base_url_for_host(std::string_view host) {
  std::string url = "https://";
  url += host;
  url += "/";
  url += kBasePath;
  return url;
}

}  // namespace

std::string default_base_url() { return base_url_for_host(build::kServerHostDefault); }
std::string china_base_url() { return base_url_for_host(build::kServerHostChina); }

bool is_china_region(const std::optional<time_zone_info>& zone) {
  // The bias is UTC minus local time in minutes, so -480 means eight hours ahead of UTC. The
  // offset alone is not enough, as other regions share it; the zone name must match as well. An
  // unknown zone gives false and so the default server.
  if (!zone || zone->bias_minutes != -480) return false;
  const std::string& key = zone->key_name;
  // These are case-sensitive substring searches. "Chinese" needs its own test because it does not
  // contain "China".
  return key.find("China") != std::string::npos || key.find("Chinese") != std::string::npos ||
         key.find("Hong Kong") != std::string::npos;
}

std::string firmware_server_base_url_for(const std::optional<time_zone_info>& zone) {
  return is_china_region(zone) ? china_base_url() : default_base_url();
}

namespace {

// The override in its accepted form, or why it is refused.
struct override_check {
  // One of the two is filled: an empty `problem` means the value was accepted and `url` holds it.
  std::string url;
  std::string problem;
};

// Works through `value` from the left: the scheme is cut off first, then the authority is split
// into host and port. The first rule broken supplies the reason, so later checks may rely on the
// earlier ones.
override_check check_base_url_override(std::string_view value) {
  auto refused = [](std::string why) { return override_check{{}, std::move(why)}; };
  bool plain;
  if (starts_with_ignoring_ascii_case(value, "https://")) {
    plain = false;
    value.remove_prefix(8);
  } else if (starts_with_ignoring_ascii_case(value, "http://")) {
    plain = true;
    value.remove_prefix(7);
  } else {
    return refused("it is not an https:// URL");
  }
  for (char c : value)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return refused("it holds a blank or a control character");
  if (value.empty() || value.back() != '/') return refused("it does not end in '/'");
  std::string_view authority = value.substr(0, value.find_first_of("/?#"));
  // User information would make the host something else than it reads.
  if (authority.find('@') != std::string_view::npos) return refused("it holds user information (a name before '@')");
  if (authority.empty()) return refused("it names no host");

  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 address holds colons of its own, so the port is looked for only after the
  // ']'. "[::1]:8443" splits into host "[::1]" and port "8443".
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return refused("its host has no closing ']'");
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return refused("its port is malformed");
      port = after.substr(1);
    }
  } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    // Splits at the first colon, so "host:80:1" gives the port "80:1", which the digit test below
    // refuses.
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) return refused("its port is malformed");
  }
  if (host.empty()) return refused("it names no host");
  // An absent port is an empty view here and passes both this test and the digit loop.
  if (port.size() > 5) return refused("its port is malformed");
  for (char c : port)
    if (c < '0' || c > '9') return refused("its port is malformed");
  // Runs on the host without its port, so a loopback host is recognised whichever port follows it.
  if (plain && !is_loopback_host(host))
    return refused("plain http:// is accepted only for a loopback host (127.0.0.0/8, localhost, [::1]), not " +
                   std::string(host));

  // The scheme in lower case; the rest as given.
  std::string out(plain ? "http://" : "https://");
  // `value` lost its scheme above, so this adds host, port and path with their case kept; only the
  // scheme is normalised.
  out += value;
  return {std::move(out), {}};
}

}  // namespace

std::optional<std::string> validated_base_url_override(std::string_view value) {
  override_check c = check_base_url_override(value);
  if (!c.problem.empty()) return std::nullopt;
  return std::move(c.url);
}

std::string base_url_override_problem(std::string_view value) { return check_base_url_override(value).problem; }

std::string ca_file_problem(const char* path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path file = utf8_path(path);
  // status() follows symbolic links, so a link to a regular file is accepted.
  fs::file_status st = fs::status(file, ec);
  if (ec) return "it cannot be used (" + ec.message() + ")";
  if (st.type() != fs::file_type::regular) return "it is not a regular file";
  // Opening the file shows whether it can be read, which its type does not tell. The type test
  // comes first because opening a FIFO could block. The deleter is not run for a null pointer.
  std::unique_ptr<std::FILE, decltype(&std::fclose)> f(open_file(file, "rb"), &std::fclose);
  if (!f) return "it cannot be read (" + std::generic_category().message(errno) + ")";
  return {};
}

// Gives the first problem only, the base URL before the CA file, and empty text when neither
// variable is at fault. An empty CA variable counts as not set.
std::string server_environment_problem() {
  if (const std::optional<std::string> value = environment_variable(kBaseUrlOverrideVariable)) {
    if (std::string why = base_url_override_problem(*value); !why.empty())
      return std::string(kBaseUrlOverrideVariable) + " '" + *value + "' is refused: " + why;
  }
  if (const std::optional<std::string> ca = environment_variable(kCaFileVariable); ca && !ca->empty()) {
    if (std::string why = ca_file_problem(ca->c_str()); !why.empty())
      return std::string(kCaFileVariable) + " '" + *ca + "' is refused: " + why;
  }
  return {};
}

std::string firmware_server_base_url() {
  if (const std::optional<std::string> value = environment_variable(kBaseUrlOverrideVariable)) {
    // A refused override is not reported here; control falls through to the choice by time zone.
    // The reason is available from server_environment_problem.
    if (auto url = validated_base_url_override(*value)) return *url;
  }
  return firmware_server_base_url_for(current_time_zone());
}

std::string firmware_list_url(std::string_view base_url) { return std::string(base_url) + "Firmware"; }
std::string updater_list_url(std::string_view base_url) { return std::string(base_url) + "Software"; }
std::string file_url(std::string_view base_url, std::string_view file_part) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
  std::string url(base_url);
  // Only a lower bound: each escaped byte grows to three characters, and the string then extends
  // itself.
  url.reserve(url.size() + file_part.size());
  for (std::size_t i = 0; i < file_part.size(); ++i) {
    const char c = file_part[i];
    // The unsigned copy keeps the shift below within 0 to 15 for bytes from 0x80 up; a plain char
    // may be negative. The byte 0xC3 becomes "%C3".
    const auto u = static_cast<unsigned char>(c);
    // What a path segment may hold as it is (RFC 3986 pchar), the '/' between segments, and
    // an escape already written in the list; everything else is a byte to escape.
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos ||
                      (c == '%' && i + 2 < file_part.size() && is_hex(file_part[i + 1]) && is_hex(file_part[i + 2]));
    // "a b%20c%zz" becomes "a%20b%20c%25zz": the blank is escaped, the finished escape stays, and
    // the '%' without two hex digits is itself escaped. '?' and '#' are escaped too, so a file
    // part cannot start a query or a fragment.
    if (keep) {
      url += c;
    } else {
      url += '%';
      url += kHex[u >> 4];
      url += kHex[u & 0x0F];
    }
  }
  return url;
}

}  // namespace zr
