// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "online/server.hpp"
#include "platform/environment.hpp"
#include "platform/http_client.hpp"
#include "platform/log.hpp"
#include "platform/time_zone.hpp"
#include "zr/build_config.hpp"

namespace zr {
namespace {

// Sets or clears an environment variable for one test and restores it afterwards.
class scoped_env {
 public:
  // A null value is passed on as an empty string, which is also what the destructor passes when
  // the variable was unset before. The old value is read before the new one is written, and it is
  // copied because the pointer from getenv may stop being valid once the environment changes.
  scoped_env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set_environment_variable(name, value ? value : "");
  }
  ~scoped_env() { set_environment_variable(name_, old_ ? *old_ : std::string()); }

 private:
  // Only the pointer is kept, so the name has to outlive this object.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(BaseUrl, BuiltInUrlsUseTheHostSettings) {
  EXPECT_EQ(default_base_url(), std::string("https://") + build::kServerHostDefault + "/halvobluetoothmanager/");
  EXPECT_EQ(china_base_url(), std::string("https://") + build::kServerHostChina + "/halvobluetoothmanager/");
  // The time zone tests compare against these two URLs, so with equal hosts they could not tell
  // which server was picked.
  EXPECT_NE(default_base_url(), china_base_url());
}

// The bias is the number of minutes to add to local time to get UTC, so UTC+8 is -480. The China
// server needs both that bias and a matching key name: "Taipei Chinese Time" passes at -480,
// "Taipei Standard Time" fails on its name, and "China Standard Time" at -540 fails on its bias.
TEST(BaseUrl, TimeZoneRule) {
  struct Case {
    const char* name;
    std::optional<time_zone_info> zone;
    bool china;
  } cases[] = {
      {"China Standard Time at -480", time_zone_info{-480, "China Standard Time"}, true},
      {"Chinese anywhere", time_zone_info{-480, "Taipei Chinese Time"}, true},
      {"Hong Kong anywhere", time_zone_info{-480, "Hong Kong Standard Time"}, true},
      {"UTC+8 without a matching name", time_zone_info{-480, "Singapore Standard Time"}, false},
      {"UTC+8 Taipei", time_zone_info{-480, "Taipei Standard Time"}, false},
      {"match is case-sensitive", time_zone_info{-480, "china standard time"}, false},
      {"China at another bias", time_zone_info{-540, "China Standard Time"}, false},
      {"China at the opposite bias", time_zone_info{480, "China Standard Time"}, false},
      {"query failed", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_china_region(c.zone), c.china);
    EXPECT_EQ(firmware_server_base_url_for(c.zone), c.china ? china_base_url() : default_base_url());
  }
}

TEST(BaseUrl, UsesTheInstalledTimeZoneSource) {
  // An accepted override takes precedence over the time zone, so one set in the developer's shell
  // would hide the rule under test.
  scoped_env no_override(kBaseUrlOverrideVariable, nullptr);
  fixed_time_zone_source china(time_zone_info{-480, "China Standard Time"});
  fixed_time_zone_source failing(std::nullopt);
  {
    scoped_time_zone_source guard(china);
    EXPECT_EQ(firmware_server_base_url(), china_base_url());
  }
  {
    scoped_time_zone_source guard(failing);
    EXPECT_EQ(firmware_server_base_url(), default_base_url());
  }
}

TEST(BaseUrl, OverrideRules) {
  struct Case {
    const char* value;
    bool accepted;
  } cases[] = {
      {"https://mirror.example/fw/", true},
      {"HTTPS://mirror.example:8443/", true},
      {"http://127.0.0.1:8080/halvobluetoothmanager/", true},
      {"http://127.255.0.9/", true},
      {"http://localhost:1234/", true},
      {"http://LOCALHOST/", true},
      {"http://[::1]:9000/x/", true},
      {"https://mirror.example/fw", false},  // must end in '/'
      {"http://mirror.example/", false},     // plain http only for loopback
      {"http://128.0.0.1/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://localhost.evil.example/", false},
      {"http://127.0.0.1@evil.example/", false},  // user information hides the real host
      {"http://evil.example?127.0.0.1/", false},
      {"http://127.0.0.256/", false},
      {"http://127.0.0/", false},
      {"http://[::2]/", false},
      {"http://localhost:/", false},
      {"http://localhost:80x/", false},
      {"https:///", false},
      {"https://mirror.example/a b/", false},
      {"https://mirror.example/\n/", false},
      {"ftp://127.0.0.1/", false},
      {"127.0.0.1/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = validated_base_url_override(c.value);
    EXPECT_EQ(r.has_value(), c.accepted) << c.value;
    // The two functions must agree: a value is accepted exactly when there is no problem text for
    // it.
    EXPECT_EQ(base_url_override_problem(c.value).empty(), c.accepted) << c.value;
  }
  // The scheme is accepted in any case but returned in lower case. A refusal would become "" here
  // and fail the comparison.
  EXPECT_EQ(validated_base_url_override("HTTP://localhost:8/a/").value_or(""), "http://localhost:8/a/");
}

// A refused override says why, so that a front end can tell the user.
TEST(BaseUrl, RefusedOverridesSayWhy) {
  const std::pair<const char*, const char*> cases[] = {
      {"ftp://127.0.0.1/", "it is not an https:// URL"},
      {"http://mirror.example/",
       "plain http:// is accepted only for a loopback host (127.0.0.0/8, localhost, [::1]), not mirror.example"},
      {"http://127.0.0.1@evil.example/", "it holds user information (a name before '@')"},
      {"https://mirror.example/fw", "it does not end in '/'"},
      {"https://mirror.example/a b/", "it holds a blank or a control character"},
      {"https:///", "it names no host"},
      {"http://localhost:80x/", "its port is malformed"},
  };
  for (const auto& [value, why] : cases) EXPECT_EQ(base_url_override_problem(value), why) << value;

  {
    // The full message puts the variable's name and its quoted value before the reason that
    // base_url_override_problem gives.
    scoped_env env(kBaseUrlOverrideVariable, "http://mirror.example/");
    EXPECT_EQ(server_environment_problem(),
              "ZR_UPDATER_BASE_URL 'http://mirror.example/' is refused: plain http:// is accepted only for a loopback "
              "host (127.0.0.0/8, localhost, [::1]), not mirror.example");
  }
  {
    // The base URL override of the block above is gone by now, so the CA file is the problem
    // reported. The text in parentheses is the system's own wording for a missing file.
    scoped_env env(kCaFileVariable, "/nonexistent/ca.pem");
    EXPECT_EQ(server_environment_problem(),
              "ZR_UPDATER_CA_FILE '/nonexistent/ca.pem' is refused: it cannot be used (No such file or directory)");
  }
  // A directory and a device both exist, so these refusals come from the kind of file and not from
  // a failed lookup.
  EXPECT_EQ(ca_file_problem("/"), "it is not a regular file");
  EXPECT_EQ(ca_file_problem("/dev/null"), "it is not a regular file");
}

TEST(BaseUrl, OverrideFromTheEnvironment) {
  // With the China zone installed, the fallback differs from the default URL. A refused override
  // that simply led to the default server would therefore be noticed.
  fixed_time_zone_source china(time_zone_info{-480, "China Standard Time"});
  scoped_time_zone_source guard(china);
  {
    scoped_env env(kBaseUrlOverrideVariable, "http://127.0.0.1:5000/halvobluetoothmanager/");
    EXPECT_EQ(firmware_server_base_url(), "http://127.0.0.1:5000/halvobluetoothmanager/");
  }
  {
    scoped_env env(kBaseUrlOverrideVariable, "http://mirror.example/");
    EXPECT_EQ(firmware_server_base_url(), china_base_url());  // ignored: the rule applies
  }
}

// The paths are appended with no separator added, which is why a base URL has to end in '/'. A
// base ending in "/fw" would give "/fwFirmware".
TEST(BaseUrl, RequestUrls) {
  const std::string base = "https://h.example/halvobluetoothmanager/";
  EXPECT_EQ(firmware_list_url(base), base + "Firmware");
  EXPECT_EQ(updater_list_url(base), base + "Software");
  EXPECT_EQ(file_url(base, "ZR2/fw_1.3.bin"), base + "ZR2/fw_1.3.bin");
}

TEST(TimeZoneMapping, IanaNamesToKeyNames) {
  struct Case {
    const char* iana;
    // Minutes east of UTC; the bias has the opposite sign, so 480 becomes -480 and -210 becomes
    // 210.
    int offset;
    int bias;
    // A zone without a key name of its own gets one built from its offset: 330 minutes is 5 hours
    // 30, giving "UTC+05:30", while 60 gives "UTC+01" because zero minutes are left out.
    const char* key;
  } cases[] = {
      {"Asia/Shanghai", 480, -480, "China Standard Time"},
      {"Asia/Hong_Kong", 480, -480, "China Standard Time"},
      {"Asia/Macau", 480, -480, "China Standard Time"},
      {"PRC", 480, -480, "China Standard Time"},
      {"Asia/Urumqi", 360, -360, "Central Asia Standard Time"},
      {"Asia/Taipei", 480, -480, "Taipei Standard Time"},
      {"Asia/Singapore", 480, -480, "Singapore Standard Time"},
      {"Asia/Manila", 480, -480, "Singapore Standard Time"},
      {"Australia/Perth", 480, -480, "W. Australia Standard Time"},
      {"Asia/Irkutsk", 480, -480, "North Asia East Standard Time"},
      {"Asia/Ulaanbaatar", 480, -480, "Ulaanbaatar Standard Time"},
      {"Etc/UTC", 0, 0, "UTC"},
      {"Europe/Berlin", 60, -60, "UTC+01"},
      {"Asia/Kolkata", 330, -330, "UTC+05:30"},
      {"America/St_Johns", -210, 210, "UTC-03:30"},
      {"", 480, -480, "UTC+08"},
      {"CST-8", 480, -480, "UTC+08"},
  };
  for (const auto& c : cases) {
    auto info = time_zone_from_iana(c.iana, c.offset);
    EXPECT_EQ(info.bias_minutes, c.bias) << c.iana;
    EXPECT_EQ(info.key_name, c.key) << c.iana;
  }
  // Only the China key names select the China-region server among the UTC+8 zones.
  EXPECT_TRUE(is_china_region(time_zone_from_iana("Asia/Hong_Kong", 480)));
  EXPECT_FALSE(is_china_region(time_zone_from_iana("Asia/Taipei", 480)));
  // The name alone is not enough: an offset of 540 gives a bias of -540, which the region rule
  // refuses.
  EXPECT_FALSE(is_china_region(time_zone_from_iana("Asia/Shanghai", 540)));
}

// A leading ':' is dropped, then everything through "zoneinfo/", then a "posix/" or "right/"
// directory. A path outside the database yields an empty name, whereas a value such as "CST-8"
// passes through unchanged and later gets its key name from the offset.
TEST(TimeZoneMapping, ZoneNameFromTzValueOrLink) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Asia/Shanghai", "Asia/Shanghai"},
      {":Asia/Shanghai", "Asia/Shanghai"},
      {"/usr/share/zoneinfo/Asia/Shanghai", "Asia/Shanghai"},
      {"../usr/share/zoneinfo/Asia/Hong_Kong", "Asia/Hong_Kong"},
      {":/usr/share/zoneinfo/posix/Asia/Taipei", "Asia/Taipei"},
      {"/usr/share/zoneinfo/right/Asia/Macau", "Asia/Macau"},
      {"/etc/my-zone", ""},
      {"CST-8", "CST-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(iana_zone_name_from(c.in), c.out) << c.in;
}

TEST(TimeZoneMapping, SystemSourceFollowsTz) {
  // A zone file outside the zone database, such as TZ=":/etc/localtime", names its zone
  // through its links.
  const auto dir = std::filesystem::temp_directory_path() / ("zr-tz-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  std::filesystem::create_symlink("/usr/share/zoneinfo/Asia/Shanghai", dir / "localtime");
  // This target is relative, so it resolves inside the same directory. Reaching the zone name from
  // here takes two hops: chained, localtime, then the database file.
  std::filesystem::create_symlink("localtime", dir / "chained");
  struct Case {
    // An owning string, because the link paths are built at run time and their temporaries end
    // with the initializer.
    std::string tz;
    int bias;
    const char* key;
  } cases[] = {
      {"Asia/Shanghai", -480, "China Standard Time"},
      {":Asia/Hong_Kong", -480, "China Standard Time"},
      {"Australia/Perth", -480, "W. Australia Standard Time"},
      {"CST-8", -480, "UTC+08"},
      {"Europe/Berlin", -60, "UTC+01"},  // standard offset whatever the season
      {":" + (dir / "localtime").string(), -480, "China Standard Time"},
      {(dir / "chained").string(), -480, "China Standard Time"},
  };
  for (const auto& c : cases) {
    scoped_env env("TZ", c.tz.c_str());
    auto info = system_time_zone_source().query();
    ASSERT_TRUE(info.has_value()) << c.tz;
    EXPECT_EQ(info->bias_minutes, c.bias) << c.tz;
    EXPECT_EQ(info->key_name, c.key) << c.tz;
  }
  ::tzset();
  // This removes the links themselves and leaves the zone files they point to alone.
  std::filesystem::remove_all(dir);
}

TEST(TimeZoneMapping, SystemSourceSaysWhenTheZoneDatabaseIsMissing) {
  // TZDIR moves the C library's zone database, and the source looks where the library looks.
  const auto dir = std::filesystem::temp_directory_path() / ("zr-tzdir-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  struct Case {
    std::string tzdir;
    // Whether the debug log must mention a missing database. An existing but empty directory does
    // not trigger the message, and a trailing slash on a missing one makes no difference.
    bool said;
  } cases[] = {
      {(dir / "missing").string(), true},
      {(dir / "missing/").string(), true},
      {dir.string(), false},
  };
  for (const auto& c : cases) {
    // A fresh sink for each case keeps the message of one case from satisfying the next. It is
    // declared before its guard, so it outlives the redirection.
    capture_log_sink debug;
    scoped_debug_sink guard(debug);
    scoped_env tzdir("TZDIR", c.tzdir.c_str());
    {
      scoped_env other("TZ", "UTC0");  // the C library reads the zone again only when TZ changes
      ::tzset();
    }
    // The block above made the library read UTC0, so this value counts as a change even if the
    // tests were started with TZ=Asia/Shanghai. Without that step the library could keep a zone
    // read earlier, and the bias of 0 expected below would not be certain.
    scoped_env tz("TZ", "Asia/Shanghai");
    auto info = system_time_zone_source().query();
    ASSERT_TRUE(info.has_value()) << c.tzdir;
    EXPECT_EQ(debug.text().find("no zone database") != std::string::npos, c.said) << c.tzdir << ": " << debug.text();
    // The query still returns a value when the database is missing, so the log is what tells this
    // result from a real UTC zone.
    if (c.said) {
      EXPECT_NE(debug.text().find("tzdata"), std::string::npos);
      EXPECT_EQ(info->bias_minutes, 0);  // what the C library makes of a zone it cannot read
    }
  }
  ::tzset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zr
