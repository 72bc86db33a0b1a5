// SPDX-License-Identifier: GPL-3.0-or-later
// The system's zone: its IANA name from TZ, /etc/timezone or the /etc/localtime link, and its
// standard offset from the C library, which reads the same TZ and /etc/localtime and the zone
// database under TZDIR (default /usr/share/zoneinfo).
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "platform/text.hpp"
#include "platform/time_zone.hpp"

namespace zr {
namespace {

// The folder the C library reads zone files from, with a trailing '/'.
std::string zone_database() {
  const char* dir = std::getenv("TZDIR");
  std::string path = dir && *dir ? dir : "/usr/share/zoneinfo";
  if (path.back() != '/') path += '/';
  return path;
}

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The zone database name that a zone file outside the database stands for, found by following
// its symbolic links (":/etc/localtime" is a common TZ value, and /etc/localtime itself may
// point through other links).
std::string zone_name_from_link(std::string path) {
  for (int hop = 0; hop < 8; ++hop) {
    char target[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string next(target, static_cast<std::size_t>(n));
    if (next.front() != '/') next.insert(0, path.substr(0, path.rfind('/') + 1));
    if (std::string name = iana_zone_name_from(next); !name.empty()) return name;
    path = std::move(next);
  }
  return {};
}

std::string zone_name_from_tz(const char* tz) {
  std::string value = tz;
  if (value.empty()) return "UTC";  // the C library reads an empty TZ as UTC
  std::string name = iana_zone_name_from(value);
  if (name.empty()) return zone_name_from_link(value.substr(value.front() == ':' ? 1 : 0));
  // A POSIX rule names no zone; a zone name names a file of the zone database.
  if (value.front() == ':' || value.find('/') != std::string::npos || is_file(zone_database() + name)) return name;
  return {};
}

std::string zone_name_from_etc_timezone() {
  std::ifstream in("/etc/timezone");
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  return std::string(trim_ascii_blanks(line));
}

std::string zone_name_from_localtime_link() { return zone_name_from_link("/etc/localtime"); }

std::string system_zone_name() {
  if (const char* tz = std::getenv("TZ")) return zone_name_from_tz(tz);
  std::string name = zone_name_from_etc_timezone();
  if (name.empty()) name = zone_name_from_localtime_link();
  return name;
}

// The offset outside daylight saving time, east positive, in minutes: of two samples half a
// year apart at least one lies in standard time.
std::optional<int> standard_offset_minutes() {
  ::tzset();
  const time_t now = ::time(nullptr);
  std::optional<long> standard, any;
  for (time_t t : {now, now + 182 * 24 * 3600}) {
    struct tm local {};
    if (!::localtime_r(&t, &local)) continue;
    if (!any || local.tm_gmtoff < *any) any = local.tm_gmtoff;
    if (local.tm_isdst == 0 && !standard) standard = local.tm_gmtoff;
  }
  if (!standard) standard = any;
  if (!standard) return std::nullopt;
  return static_cast<int>(*standard / 60);
}

class linux_time_zone_source final : public time_zone_source {
 public:
  std::optional<time_zone_info> query() override {
    // Without the database the C library takes every named zone for UTC, silently: a user in
    // China would get the default server.
    if (const std::string db = zone_database(); !is_directory(db)) note_missing_zone_database(db);
    auto offset = standard_offset_minutes();
    if (!offset) return std::nullopt;
    return time_zone_from_iana(system_zone_name(), *offset);
  }
};

}  // namespace

time_zone_source& system_time_zone_source() {
  static linux_time_zone_source source;
  return source;
}

}  // namespace zr
