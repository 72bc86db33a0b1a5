// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Choice of the firmware server and the request URLs. There are two copies of the server; the
// PC's time zone is the only hint of where the user is.
#include <optional>
#include <string>
#include <string_view>

#include "platform/time_zone.hpp"

namespace zr {

// Environment variable that replaces the base URL, for tests and the demo only.
inline constexpr const char* kBaseUrlOverrideVariable = "ZR_UPDATER_BASE_URL";

// The base URL for the current time zone, or the override from the environment when that is
// valid. Ends in '/'.
std::string firmware_server_base_url();

// The rule alone: the China-region URL for a bias of -480 minutes and a key name containing
// "China", "Chinese" or "Hong Kong"; the default URL otherwise and when the query failed.
std::string firmware_server_base_url_for(const std::optional<time_zone_info>& zone);
bool is_china_region(const std::optional<time_zone_info>& zone);

// The two built-in base URLs ("https://" + host + "/halvobluetoothmanager/").
std::string default_base_url();
std::string china_base_url();

// `value` when it is an acceptable override: an https:// URL, or an http:// URL whose host is
// a loopback host (127.0.0.0/8, localhost, [::1]), with a host, no user information, no
// blanks or control characters, and ending in '/'. Otherwise nothing, and the time-zone rule
// applies.
std::optional<std::string> validated_base_url_override(std::string_view value);
// Why validated_base_url_override refuses `value` ("it is not an https:// URL"); empty when it
// takes it.
std::string base_url_override_problem(std::string_view value);
// Why a CA file named by ZR_UPDATER_CA_FILE cannot serve (missing, not a regular file,
// unreadable); empty when it can.
std::string ca_file_problem(const char* path);
// The first of the environment's overrides that is set but refused, as a sentence naming the
// variable, its value and the reason; empty when none is. A front end says this instead of
// failing later with a fetch that could not succeed (or reaching the built-in server).
std::string server_environment_problem();

// Request URLs: the base URL followed directly by the relative part.
std::string firmware_list_url(std::string_view base_url);  // base + "Firmware"
std::string updater_list_url(std::string_view base_url);   // base + "Software"
// The file part is percent-encoded segment by segment ("a b/c.bin" becomes "a%20b/c.bin"):
// the '/' separators, the characters a path segment holds as they are, and escapes the list
// already has stay unchanged.
std::string file_url(std::string_view base_url, std::string_view file_part);

}  // namespace zr
