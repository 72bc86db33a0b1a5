// SPDX-License-Identifier: GPL-3.0-or-later
// The system's zone as Windows keeps it: the key name of its dynamic time-zone information and
// its bias; no mapping table is needed here.
#include <windows.h>

#include "platform/time_zone.hpp"
#include "platform/windows/system_calls.hpp"
#include "platform/windows/wide_text.hpp"

namespace zr {
namespace {

class windows_time_zone_source final : public time_zone_source {
 public:
  std::optional<time_zone_info> query() override {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    if (win::calls().get_dynamic_time_zone_information(&zone) == TIME_ZONE_ID_INVALID) return std::nullopt;
    time_zone_info info;
    // Bias is UTC - local time of the zone itself; StandardBias and DaylightBias are the
    // seasons' additions to it, which the server choice leaves out (a zone keeps its server
    // the whole year).
    info.bias_minutes = static_cast<int>(zone.Bias);
    const std::size_t capacity = sizeof zone.TimeZoneKeyName / sizeof zone.TimeZoneKeyName[0];
    info.key_name = win::narrow(std::wstring_view(zone.TimeZoneKeyName, ::wcsnlen(zone.TimeZoneKeyName, capacity)));
    return info;
  }
};

}  // namespace

time_zone_source& system_time_zone_source() {
  static windows_time_zone_source source;
  return source;
}

}  // namespace zr
