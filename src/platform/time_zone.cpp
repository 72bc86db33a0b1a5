// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/time_zone.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/log.hpp"

namespace zr {
namespace {

// Answers what time zone the PC is in through a replaceable source, and turns IANA zone names into
// the Windows key names the rest of the program compares. current_time_zone() asks whatever source
// sits in the slot, which at first is an object that answers nothing. For a TZ value or a zone
// file path, iana_zone_name_from() cuts out the name and time_zone_from_iana() looks it up in the
// table, building a name from the offset on a miss. Offsets count east as positive while the
// stored bias is UTC minus local time, so the sign flips in between.
class no_time_zone_source final : public time_zone_source {
 public:
  std::optional<time_zone_info> query() override { return std::nullopt; }
};

no_time_zone_source g_no_time_zone;
// Starts at the empty source, so current_time_zone() can call query() before any source is
// installed.
service_slot<time_zone_source> g_time_zone{&g_no_time_zone};

// Several IANA names share one Windows key, so the table can be searched by iana only.
struct zone_key {
  std::string_view iana;
  std::string_view windows;
};

// From the CLDR windowsZones mapping, with the tz database's backward links of those zones.
// Only zones that can meet the server rule (UTC+8, or a key naming China) matter; a zone not
// listed gets a generic name that never selects the China-region server.
constexpr zone_key kZoneKeys[] = {
    {"Asia/Shanghai", "China Standard Time"},
    {"Asia/Chongqing", "China Standard Time"},
    {"Asia/Chungking", "China Standard Time"},
    {"Asia/Harbin", "China Standard Time"},
    {"PRC", "China Standard Time"},
    {"Asia/Hong_Kong", "China Standard Time"},
    {"Hongkong", "China Standard Time"},
    {"Asia/Macau", "China Standard Time"},
    {"Asia/Macao", "China Standard Time"},
    {"Asia/Urumqi", "Central Asia Standard Time"},
    {"Asia/Kashgar", "Central Asia Standard Time"},
    {"Asia/Taipei", "Taipei Standard Time"},
    {"ROC", "Taipei Standard Time"},
    {"Asia/Singapore", "Singapore Standard Time"},
    {"Singapore", "Singapore Standard Time"},
    {"Asia/Brunei", "Singapore Standard Time"},
    {"Asia/Makassar", "Singapore Standard Time"},
    {"Asia/Ujung_Pandang", "Singapore Standard Time"},
    {"Asia/Kuala_Lumpur", "Singapore Standard Time"},
    {"Asia/Kuching", "Singapore Standard Time"},
    {"Asia/Manila", "Singapore Standard Time"},
    {"Etc/GMT-8", "Singapore Standard Time"},
    {"Australia/Perth", "W. Australia Standard Time"},
    {"Australia/West", "W. Australia Standard Time"},
    {"Asia/Irkutsk", "North Asia East Standard Time"},
    {"Asia/Ulaanbaatar", "Ulaanbaatar Standard Time"},
    {"Asia/Ulan_Bator", "Ulaanbaatar Standard Time"},
    {"Asia/Choibalsan", "Ulaanbaatar Standard Time"},
    {"Asia/Hovd", "W. Mongolia Standard Time"},
    {"Asia/Tokyo", "Tokyo Standard Time"},
    {"Asia/Seoul", "Korea Standard Time"},
    {"Etc/UTC", "UTC"},
    {"Etc/GMT", "UTC"},
    {"UTC", "UTC"},
    {"Europe/London", "GMT Standard Time"},
};

std::string generic_key(int offset_minutes) {
  if (offset_minutes == 0) return "UTC";
  const char sign = offset_minutes < 0 ? '-' : '+';
  // The sign is taken off before dividing, as a negative number would give a negative remainder:
  // -330 becomes 330, splits into 5 and 30 and prints as "UTC-05:30".
  const long magnitude = offset_minutes < 0 ? -static_cast<long>(offset_minutes) : offset_minutes;
  char buf[24];
  // Whole hours leave the minutes out: 480 gives "UTC+08".
  if (magnitude % 60 == 0)
    std::snprintf(buf, sizeof buf, "UTC%c%02ld", sign, magnitude / 60);
  else
    std::snprintf(buf, sizeof buf, "UTC%c%02ld:%02ld", sign, magnitude / 60, magnitude % 60);
  return buf;
}

}  // namespace

std::optional<time_zone_info> current_time_zone() { return g_time_zone.get().query(); }
time_zone_source* set_time_zone_source(time_zone_source* source) { return g_time_zone.set(source); }

// Here rather than in the platform's file: the OS library links nothing of the core's.
void note_missing_zone_database(const std::string& folder) {
  debug_printf("time zone: no zone database at %s (install tzdata); a named zone reads as UTC\n", folder.c_str());
}

std::optional<std::string> windows_zone_key_for_iana(std::string_view iana_name) {
  // The match is exact, letter case included.
  auto it =
      std::find_if(std::begin(kZoneKeys), std::end(kZoneKeys), [&](const zone_key& z) { return z.iana == iana_name; });
  if (it == std::end(kZoneKeys)) return std::nullopt;
  return std::string(it->windows);
}

time_zone_info time_zone_from_iana(std::string_view iana_name, int standard_offset_minutes) {
  time_zone_info info;
  // An offset of 480 (UTC+8) becomes a bias of -480.
  info.bias_minutes = -standard_offset_minutes;
  auto key = windows_zone_key_for_iana(iana_name);
  // A listed name decides the key alone, whatever offset came with it.
  info.key_name = key ? *key : generic_key(standard_offset_minutes);
  return info;
}

std::string iana_zone_name_from(std::string_view s) {
  // The colon goes first, so that a path behind it still shows its leading '/' to the test below.
  if (!s.empty() && s.front() == ':') s.remove_prefix(1);
  constexpr std::string_view kZoneInfo = "zoneinfo/";
  // The last "zoneinfo/" counts, so a folder of that name higher up in the path does not end up in
  // the zone name.
  if (auto pos = s.rfind(kZoneInfo); pos != std::string_view::npos) {
    s.remove_prefix(pos + kZoneInfo.size());
    for (std::string_view variant : {"posix/", "right/"})
      if (s.substr(0, variant.size()) == variant) s.remove_prefix(variant.size());
  } else if (!s.empty() && s.front() == '/') {
    return {};  // a zone file outside the zone database: no name to map
  }
  return std::string(s);
}

}  // namespace zr
