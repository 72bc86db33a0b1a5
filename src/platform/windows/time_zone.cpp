// The system's zone as Windows keeps it: the key name of its time-zone information and its
// standard bias; no mapping table is needed here.
#include <windows.h>

#include "platform/time_zone.hpp"
#include "platform/windows/wide_text.hpp"

namespace zr {
namespace {

class windows_time_zone_source final : public time_zone_source {
 public:
  std::optional<time_zone_info> query() override {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return std::nullopt;
    time_zone_info info;
    // Bias is UTC - local time; the standard bias is added to it outside daylight time too.
    info.bias_minutes = static_cast<int>(zone.Bias + zone.StandardBias);
    info.key_name = win::narrow(std::wstring_view(zone.TimeZoneKeyName, ::wcsnlen(zone.TimeZoneKeyName, 128)));
    return info;
  }
};

}  // namespace

time_zone_source& system_time_zone_source() {
  static windows_time_zone_source source;
  return source;
}

}  // namespace zr
