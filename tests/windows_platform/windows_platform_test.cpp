// SPDX-License-Identifier: GPL-3.0-or-later
// The answers the Windows backends build from the system's: the time zone's server, the
// camera's drive and the console's set-up, each from a fake of the calls they make.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "families/block/camera.hpp"
#include "online/server.hpp"
#include "platform/terminal.hpp"
#include "platform/time_zone.hpp"
#include "platform/volumes.hpp"
#include "platform/windows/system_calls.hpp"

namespace zr {
namespace {

// ---- time zone ----

struct zone_answer {
  // Return value of the fake call; the other fields go into the structure it fills. Biases are the
  // minutes to add to local time to get UTC, so UTC+8 is -480.
  DWORD result;
  LONG bias;
  LONG standard_bias;
  LONG daylight_bias;
  const wchar_t* key;
};
// Global because the system call is a plain function pointer with nowhere to carry state; the test
// sets it before each query.
zone_answer g_zone{};

DWORD WINAPI fake_time_zone(PDYNAMIC_TIME_ZONE_INFORMATION zone) {
  *zone = DYNAMIC_TIME_ZONE_INFORMATION{};
  zone->Bias = g_zone.bias;
  zone->StandardBias = g_zone.standard_bias;
  zone->DaylightBias = g_zone.daylight_bias;
  // The structure was cleared above and at most 127 of its 128 characters are copied, so a
  // terminating null is left.
  std::wcsncpy(zone->TimeZoneKeyName, g_zone.key, 127);
  // Display names are what a user reads; the rule must not look at them.
  std::wcsncpy(zone->StandardName, L"China Standard Time", 31);
  // The fields are filled even when this is TIME_ZONE_ID_INVALID, so a caller that ignores the
  // result would see China at -480 and fail that case.
  return g_zone.result;
}

TEST(WindowsTimeZone, TheServerFollowsTheKeyNameAndTheBias) {
  struct Case {
    const char* what;
    zone_answer zone;
    bool china;
  } cases[] = {
      {"China's key at UTC+8", {TIME_ZONE_ID_STANDARD, -480, 0, -60, L"China Standard Time"}, true},
      {"a zone without daylight time", {TIME_ZONE_ID_UNKNOWN, -480, 0, 0, L"China Standard Time"}, true},
      {"Chinese", {TIME_ZONE_ID_STANDARD, -480, 0, 0, L"Chinese Coastal Time"}, true},
      {"Hong Kong anywhere in the name", {TIME_ZONE_ID_STANDARD, -480, 0, 0, L"Greater Hong Kong Time"}, true},
      {"China at another bias", {TIME_ZONE_ID_STANDARD, -420, 0, 0, L"China Standard Time"}, false},
      {"China at UTC-8", {TIME_ZONE_ID_STANDARD, 480, 0, 0, L"China Standard Time"}, false},
      {"UTC+8 without the words", {TIME_ZONE_ID_STANDARD, -480, 0, 0, L"W. Australia Standard Time"}, false},
      {"UTC+8 in Taipei", {TIME_ZONE_ID_STANDARD, -480, 0, 0, L"Taipei Standard Time"}, false},
      {"the match is case-sensitive", {TIME_ZONE_ID_STANDARD, -480, 0, 0, L"china standard time"}, false},
      {"the call fails", {TIME_ZONE_ID_INVALID, -480, 0, 0, L"China Standard Time"}, false},
      // The bias is the zone's own: the seasons' additions never move it off -480 or onto it.
      {"in daylight time", {TIME_ZONE_ID_DAYLIGHT, -480, 0, -60, L"China Standard Time"}, true},
      {"a standard bias beside -480", {TIME_ZONE_ID_STANDARD, -480, -60, 0, L"China Standard Time"}, true},
      {"a standard bias onto -480", {TIME_ZONE_ID_STANDARD, -420, -60, 0, L"China Standard Time"}, false},
      {"a daylight bias onto -480", {TIME_ZONE_ID_DAYLIGHT, -420, 0, -60, L"China Standard Time"}, false},
  };
  // A copy of the current calls with one replaced, so the rest still go where they went before.
  win::system_calls fake = win::calls();
  fake.get_dynamic_time_zone_information = &fake_time_zone;
  win::scoped_system_calls calls(fake);
  scoped_time_zone_source source(system_time_zone_source());
  for (const auto& c : cases) {
    // Set before the query, since the fake reads it when called. For example, -420 with a standard
    // bias of -60 adds up to -480, yet the default server is expected, as the zone's own bias
    // alone counts.
    g_zone = c.zone;
    EXPECT_EQ(firmware_server_base_url_for(current_time_zone()), c.china ? china_base_url() : default_base_url())
        << c.what;
  }
  // The key name reaches the rule as UTF-8, as the other platforms give it.
  g_zone = {TIME_ZONE_ID_STANDARD, -480, 0, 0, L"Hong Kong \u00e9t\u00e9"};
  const auto zone = system_time_zone_source().query();
  ASSERT_TRUE(zone.has_value());
  EXPECT_EQ(zone->key_name, "Hong Kong \xc3\xa9t\xc3\xa9");
  EXPECT_EQ(zone->bias_minutes, -480);
}

// ---- drives ----

enum class dcim { none, folder, file };
struct drive {
  wchar_t letter;
  UINT type;
  dcim camera;
};
std::vector<drive> g_drives;
// Names asked of fake_file_attributes, in order, to show which drives were looked into.
std::vector<std::wstring> g_asked;

DWORD WINAPI fake_logical_drives() {
  DWORD mask = 0;
  // Bit 0 is A, so E sets bit 4 (0x10). The mask carries no order of its own: drives listed as F,
  // E come out the same as E, F.
  for (const drive& d : g_drives) mask |= 1u << (d.letter - L'A');
  return mask;
}

UINT WINAPI fake_drive_type(LPCWSTR root) {
  for (const drive& d : g_drives)
    if (std::wstring(1, d.letter) + L":\\" == root) return d.type;
  return DRIVE_NO_ROOT_DIR;
}

DWORD WINAPI fake_file_attributes(LPCWSTR name) {
  g_asked.emplace_back(name);
  for (const drive& d : g_drives) {
    if (std::wstring(1, d.letter) + L":\\DCIM" != name) continue;
    if (d.camera == dcim::folder) return FILE_ATTRIBUTE_DIRECTORY;
    // A file exists but lacks the directory bit: a caller that checks for existence alone would
    // choose this drive.
    if (d.camera == dcim::file) return FILE_ATTRIBUTE_ARCHIVE;
  }
  return INVALID_FILE_ATTRIBUTES;
}

TEST(WindowsDrives, TheCameraIsTheFirstRemovableDriveWithADcimFolder) {
  struct Case {
    const char* what;
    std::vector<drive> drives;
    const char* chosen;
  } cases[] = {
      {"a removable drive with DCIM", {{L'C', DRIVE_FIXED, dcim::none}, {L'E', DRIVE_REMOVABLE, dcim::folder}}, "E:\\"},
      {"a fixed drive with DCIM is skipped",
       {{L'C', DRIVE_FIXED, dcim::folder}, {L'F', DRIVE_REMOVABLE, dcim::folder}},
       "F:\\"},
      {"a removable drive without DCIM is skipped",
       {{L'D', DRIVE_REMOVABLE, dcim::none}, {L'G', DRIVE_REMOVABLE, dcim::folder}},
       "G:\\"},
      {"DCIM as a file is skipped",
       {{L'D', DRIVE_REMOVABLE, dcim::file}, {L'H', DRIVE_REMOVABLE, dcim::folder}},
       "H:\\"},
      {"the first letter wins", {{L'F', DRIVE_REMOVABLE, dcim::folder}, {L'E', DRIVE_REMOVABLE, dcim::folder}}, "E:\\"},
      {"Z is a letter too", {{L'Z', DRIVE_REMOVABLE, dcim::folder}}, "Z:\\"},
      {"optical, network and RAM disks are skipped",
       {{L'D', DRIVE_CDROM, dcim::folder}, {L'N', DRIVE_REMOTE, dcim::folder}, {L'R', DRIVE_RAMDISK, dcim::folder}},
       ""},
      {"only a removable drive without DCIM", {{L'E', DRIVE_REMOVABLE, dcim::none}}, ""},
      {"no drives", {}, ""},
  };
  win::system_calls fake = win::calls();
  fake.get_logical_drives = &fake_logical_drives;
  fake.get_drive_type = &fake_drive_type;
  fake.get_file_attributes = &fake_file_attributes;
  win::scoped_system_calls calls(fake);
  scoped_volume_service volumes(system_volume_service());
  for (const auto& c : cases) {
    g_drives = c.drives;
    // Cleared per case, or the names of the case before would be checked against this case's
    // drives.
    g_asked.clear();
    EXPECT_EQ(find_camera_disk(1000, 0), c.chosen) << c.what;
    // Only the removable drives are looked into, each as its root joined with DCIM.
    for (const std::wstring& name : g_asked) {
      ASSERT_EQ(name.size(), 7u) << c.what;
      EXPECT_EQ(name.substr(1), L":\\DCIM") << c.what;
      // The first three characters are the root again, as in E:\. Looking into a fixed C: with a
      // DCIM folder would be caught here even if that drive was not the one chosen.
      EXPECT_EQ(fake_drive_type((name.substr(0, 3)).c_str()), static_cast<UINT>(DRIVE_REMOVABLE)) << c.what;
    }
  }
  // The drives in letter order, a removable one without DCIM included.
  g_drives = {
      {L'K', DRIVE_REMOVABLE, dcim::none}, {L'C', DRIVE_FIXED, dcim::none}, {L'E', DRIVE_REMOVABLE, dcim::none}};
  // K is listed before E, and C is fixed, so this checks both the order and the filter.
  EXPECT_EQ(removable_volumes(), (std::vector<std::string>{"E:\\", "K:\\"}));
}

// ---- console ----

const HANDLE kOut = reinterpret_cast<HANDLE>(0x10);
// Made-up values, compared by the fakes and never opened; they have to differ for the two streams
// to be told apart.
const HANDLE kErr = reinterpret_cast<HANDLE>(0x20);

// State of the pretend console, which the fakes below read and change. The cases fill it by
// position, so a new or moved field shifts their values.
struct console_fake {
  bool out_console = true;
  bool err_console = true;
  bool shared = false;      // standard error is standard output's console
  bool refuses_vt = false;  // a console too old for escape sequences
  DWORD out_mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  DWORD err_mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  UINT code_page = 850;  // 0: no console at all
  int code_page_sets = 0;
  int mode_sets = 0;
};
console_fake g_console;

HANDLE WINAPI fake_std_handle(DWORD which) {
  if (which == STD_OUTPUT_HANDLE) return kOut;
  return g_console.shared ? kOut : kErr;
}

BOOL WINAPI fake_get_console_mode(HANDLE h, LPDWORD mode) {
  // The comma stores the mode and then returns TRUE. FALSE is the answer for a stream that is
  // piped, which has no console mode.
  if (h == kOut && g_console.out_console) return *mode = g_console.out_mode, TRUE;
  if (h == kErr && g_console.err_console) return *mode = g_console.err_mode, TRUE;
  return FALSE;
}

BOOL WINAPI fake_set_console_mode(HANDLE h, DWORD mode) {
  // Counted before the refusals, so the check for no calls at all also sees failed attempts.
  ++g_console.mode_sets;
  if (g_console.refuses_vt && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return FALSE;
  if (h == kOut && g_console.out_console) return g_console.out_mode = mode, TRUE;
  if (h == kErr && g_console.err_console) return g_console.err_mode = mode, TRUE;
  return FALSE;
}

UINT WINAPI fake_get_output_cp() { return g_console.code_page; }
BOOL WINAPI fake_set_output_cp(UINT cp) {
  ++g_console.code_page_sets;
  if (g_console.code_page == 0) return FALSE;
  g_console.code_page = cp;
  return TRUE;
}

TEST(WindowsConsole, UtfEightAndEscapesWhileTheProgramRunsThenAsBefore) {
  constexpr DWORD kBase = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  constexpr DWORD kVt = ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  struct Case {
    const char* what;
    console_fake start;
    UINT code_page_while;  // during the session
    bool out_terminal;
    bool err_terminal;
  } cases[] = {
      {"two consoles", {}, CP_UTF8, true, true},
      {"one console for both", {true, true, true}, CP_UTF8, true, true},
      {"standard output piped", {false, true}, CP_UTF8, false, true},
      {"standard error piped", {true, false}, CP_UTF8, true, false},
      {"no console at all", {false, false, false, false, kBase, kBase, 0}, 0, false, false},
      {"a console without escape sequences", {true, true, false, true}, CP_UTF8, false, false},
      {"already set up", {true, true, false, false, kBase | kVt, kBase | kVt, CP_UTF8}, CP_UTF8, true, true},
  };
  win::system_calls fake = win::calls();
  fake.get_std_handle = &fake_std_handle;
  fake.get_console_mode = &fake_get_console_mode;
  fake.set_console_mode = &fake_set_console_mode;
  fake.get_console_output_cp = &fake_get_output_cp;
  fake.set_console_output_cp = &fake_set_output_cp;
  win::scoped_system_calls calls(fake);
  for (const auto& c : cases) {
    g_console = c.start;
    {
      // Named, so it lives to the end of the block: the console is set up when it is made and put
      // back when it goes. It has to come after g_console is filled.
      const console_session session;
      EXPECT_EQ(g_console.code_page, c.code_page_while) << c.what;
      EXPECT_EQ(stdout_is_terminal(), c.out_terminal) << c.what;
      // In the case without escape sequences both streams are consoles, yet neither counts as a
      // terminal.
      EXPECT_EQ(stderr_is_terminal(), c.err_terminal) << c.what;
    }
    EXPECT_EQ(g_console.code_page, c.start.code_page) << c.what;
    // With one console for both streams, the mode read for standard error may already have the
    // escape flag. The value from before the session has to win: 3 at the start, 7 in between, 3
    // again.
    EXPECT_EQ(g_console.out_mode, c.start.out_mode) << c.what;
    EXPECT_EQ(g_console.err_mode, c.start.err_mode) << c.what;
  }
  // What is set up already is left alone, at the start and at the end.
  g_console = {true, true, false, false, kBase | kVt, kBase | kVt, CP_UTF8};
  { const console_session session; }
  EXPECT_EQ(g_console.code_page_sets, 0);
  EXPECT_EQ(g_console.mode_sets, 0);
  // Without a session a console that takes no escapes gets plain lines, not a redrawn bar.
  g_console = {};
  // Both streams are consoles here, but out_mode lacks the escape flag and no session has added
  // it.
  EXPECT_FALSE(stdout_is_terminal());
}

}  // namespace
}  // namespace zr
