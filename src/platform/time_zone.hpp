// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PC's time zone as the firmware-server choice needs it: the standard bias and the zone's
// Windows key name. Other platforms map their zone names to those key names.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/service.hpp"

namespace zr {

struct time_zone_info {
  int bias_minutes = 0;  // UTC - local standard time: UTC+8 is -480
  std::string key_name;  // Windows key name, e.g. "China Standard Time"
};

class time_zone_source {
 public:
  virtual ~time_zone_source() = default;
  // Nothing when the system's zone cannot be determined.
  virtual std::optional<time_zone_info> query() = 0;
};

// The installed source's answer; nothing until a source is installed.
std::optional<time_zone_info> current_time_zone();
time_zone_source* set_time_zone_source(time_zone_source* source);
using scoped_time_zone_source = scoped_service<time_zone_source, set_time_zone_source>;

// A source with a fixed answer, for tests and the demo.
class fixed_time_zone_source final : public time_zone_source {
 public:
  explicit fixed_time_zone_source(std::optional<time_zone_info> zone) : zone_(std::move(zone)) {}
  std::optional<time_zone_info> query() override { return zone_; }

 private:
  std::optional<time_zone_info> zone_;
};

// The Windows key name of an IANA zone (aliases included), or nothing when the table does not
// know it. The table covers the zones that can matter to the server choice: every zone mapped
// to "China Standard Time" and the other UTC+8 zones.
std::optional<std::string> windows_zone_key_for_iana(std::string_view iana_name);

// The zone as the server choice sees it: the bias from the standard UTC offset (east
// positive, in minutes) and the key name from the table, or for an unknown or empty name a
// generic "UTC", "UTC+08" or "UTC-05:30" name.
time_zone_info time_zone_from_iana(std::string_view iana_name, int standard_offset_minutes);

// The IANA name in a TZ value or a zone file path: ":Asia/Shanghai", "Asia/Shanghai",
// "/usr/share/zoneinfo/posix/Asia/Shanghai" all give "Asia/Shanghai". A POSIX rule such as
// "CST-8" is returned as it stands (no table knows it); a zone file outside the zone
// database gives the empty text.
std::string iana_zone_name_from(std::string_view tz_value_or_path);

// The line a platform's source writes on the debug channel when it finds no zone database at
// `folder`: the system then takes every named zone for UTC.
void note_missing_zone_database(const std::string& folder);

// The platform's own source; install_platform_services() installs it.
time_zone_source& system_time_zone_source();

}  // namespace zr
