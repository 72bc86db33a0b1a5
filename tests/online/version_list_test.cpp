// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "online/version_list.hpp"

namespace zr {
namespace {

// Checks how the downloaded version lists are turned into a version and a file name, for firmware
// and for the updater itself. Each table row holds a whole list body and the expected result, and
// the body goes through the parser with a fixed key. Firmware results also carry one entry per
// file line, which are copied into a plain comparable and printable struct so that a mismatch
// shows readable values. The two parsers share the colon-separated line format but differ in how
// they treat repeated lines and a missing build.
struct entry_view {
  std::string language, file, version;
  bool operator==(const entry_view&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const entry_view& e) {
    return os << '{' << e.language << ", " << e.file << ", " << e.version << '}';
  }
};

// Keeps the order of the entries, since the tests also check that languages stay in list order.
std::vector<entry_view> entries_of(const firmware_list_result& r) {
  std::vector<entry_view> out;
  for (const auto& e : r.entries) out.push_back({e.language, e.file, e.version});
  return out;
}

// A line with a non-empty third field names a file; otherwise it sets the build, which is appended
// to the version of every entry wherever it stands. So "1.3" with build 7 gives "1.3.7", and of
// builds 5 and 7 the later one counts. With a non-empty fourth field the third is the language;
// without it the language is "Unified". Lines may end in LF, CR LF or CR alone.
TEST(FirmwareList, Cases) {
  struct Case {
    const char* name;
    // A string with its own length, so that one case can hold a 0 byte: its 21 bytes are 14 for
    // the first line, the 0 byte and 6 for the build line that must be ignored.
    std::string body;
    bool found;
    std::string version, file;
    bool files_differ;
    std::vector<entry_view> entries;
  } cases[] = {
      {"one line, key in another case", "zr2:v1.3:f.bin\n", true, "1.3", "f.bin", false, {{"Unified", "f.bin", "1.3"}}},
      {"build line after the file line applies",
       "zr2:v1.3:f.bin\r\nZR2:7\r\n",
       true,
       "1.3.7",
       "f.bin",
       false,
       {{"Unified", "f.bin", "1.3.7"}}},
      {"build line before, trimmed, last one wins",
       "ZR2: 5 \nZR2 : 7\n\n\nZR2:V1.3:f.bin",
       true,
       "1.3.7",
       "f.bin",
       false,
       {{"Unified", "f.bin", "1.3.7"}}},
      {"languages in list order",
       "ZR2:1.0:English:en.bin\rZR2:1.0:French:fr.bin\r",
       true,
       "1.0",
       "en.bin",
       true,
       {{"English", "en.bin", "1.0"}, {"French", "fr.bin", "1.0"}}},
      {"languages naming one file",
       "ZR2:1.0:English:a.bin\nZR2:1.0:French:a.bin\n",
       true,
       "1.0",
       "a.bin",
       false,
       {{"English", "a.bin", "1.0"}, {"French", "a.bin", "1.0"}}},
      {"files compared exactly",
       "ZR2:1.0:a.bin\nZR2:1.0:A.bin\n",
       true,
       "1.0",
       "a.bin",
       true,
       {{"Unified", "a.bin", "1.0"}, {"Unified", "A.bin", "1.0"}}},
      {"empty third field is a build line",
       "ZR2:1.0:f.bin\nZR2:2.0:\n",
       true,
       "1.0.2.0",
       "f.bin",
       false,
       {{"Unified", "f.bin", "1.0.2.0"}}},
      {"empty fourth field: third is the file",
       "ZR2:1.0:f.bin:\n",
       true,
       "1.0",
       "f.bin",
       false,
       {{"Unified", "f.bin", "1.0"}}},
      {"key alone empties the build",
       "ZR2:7\nZR2:1.0:f.bin\nZR2\n",
       true,
       "1.0",
       "f.bin",
       false,
       {{"Unified", "f.bin", "1.0"}}},
      {"absolute URL cut at its colon",
       "ZR2:1.0:English:https://cdn.example/f.bin\n",
       true,
       "1.0",
       "https",
       false,
       {{"English", "https", "1.0"}}},
      {"absolute URL without language reads as one",
       "ZR2:1.0:https://cdn.example/f.bin\n",
       true,
       "1.0",
       "//cdn.example/f.bin",
       false,
       {{"https", "//cdn.example/f.bin", "1.0"}}},
      {"fields after the fourth ignored",
       "ZR2:1.0:English:e.bin:extra:more\n",
       true,
       "1.0",
       "e.bin",
       false,
       {{"English", "e.bin", "1.0"}}},
      {"other keys and prefixes ignored",
       "ZR20:9.9:x.bin\nZR:9.9:y.bin\n  zr2  :1.1:z.bin\n",
       true,
       "1.1",
       "z.bin",
       false,
       {{"Unified", "z.bin", "1.1"}}},
      {"every leading v removed", "ZR2: vV2.0 :f.bin\n", true, "2.0", "f.bin", false, {{"Unified", "f.bin", "2.0"}}},
      {"text ends at the first 0 byte",
       std::string("ZR2:1.0:f.bin\n\0ZR2:9\n", 21),
       true,
       "1.0",
       "f.bin",
       false,
       {{"Unified", "f.bin", "1.0"}}},
      {"build line only: not found", "ZR2:7\n", false, "", "", false, {}},
      {"no such key", "ZR1:1.0:f.bin\n", false, "", "", false, {}},
      {"empty body", "", false, "", "", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The key matches without regard to case and with blanks around it trimmed, but only as a
    // whole, so "ZR20" and "ZR" lines are skipped.
    auto r = parse_firmware_list(c.body, "ZR2");
    EXPECT_EQ(r.found, c.found);
    EXPECT_EQ(r.version, c.version);
    // The overall file is that of the first entry, as with en.bin before fr.bin.
    EXPECT_EQ(r.file, c.file);
    // Names are compared byte for byte, so a.bin and A.bin differ, while two languages sharing one
    // file do not.
    EXPECT_EQ(r.files_differ, c.files_differ);
    EXPECT_EQ(entries_of(r), c.entries);
  }
}

TEST(FirmwareList, BytesAreReadAsDisplayText) {
  // Latin-1 bytes become UTF-8; the key of a product from the products file may be non-ASCII.
  std::vector<std::uint8_t> body{'Z',  'R', 0xE9, ':', '1', '.', '0', ':', 'F', 'r', 'a', 'n',
                                 0xE7, 'a', 'i',  's', ':', 'f', '.', 'b', 'i', 'n', '\n'};
  auto r = parse_firmware_list(body, "ZR\xC3\xA9");
  ASSERT_TRUE(r.found);
  // The literal is split because a hex escape takes in every hex digit after it, and the "a" of
  // "ais" would become part of \xA7.
  EXPECT_EQ(r.entries.at(0).language,
            "Fran\xC3\xA7"
            "ais");
}

// Unlike the firmware list, the last file line wins, a missing or empty build counts as 0, and a
// line with the key alone leaves an earlier build in place. Thus "2.0" with an empty build gives
// "2.0.0", and with build 3 followed by a bare key it gives "2.0.3".
TEST(UpdaterList, Cases) {
  struct Case {
    const char* name;
    std::string body;
    bool found;
    std::string version, file;
  } cases[] = {
      {"no build line: build part 0", "halvozrupdaterforwindows:V2.1.0:setup.exe\n", true, "2.1.0.0", "setup.exe"},
      {"last file line wins, build anywhere",
       "HalvoZRUpdaterForWindows:12\nHalvoZRUpdaterForWindows:1.0:old.exe\nHalvoZRUpdaterForWindows:2.0:new.exe\n",
       true, "2.0.12", "new.exe"},
      {"key alone is ignored",
       "HalvoZRUpdaterForWindows:3\nHalvoZRUpdaterForWindows:2.0:s.exe\nHalvoZRUpdaterForWindows\n", true, "2.0.3",
       "s.exe"},
      {"empty build is no build", "HalvoZRUpdaterForWindows:2.0:s.exe\nHalvoZRUpdaterForWindows: \n", true, "2.0.0",
       "s.exe"},
      {"build line only", "HalvoZRUpdaterForWindows:3\n", false, "", ""},
      {"other key", "HalvoZRUpdaterForLinux:9.0:s.deb\n", false, "", ""},
      {"empty body", "", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_updater_list(c.body, "HalvoZRUpdaterForWindows");
    EXPECT_EQ(r.found, c.found);
    // When only a build line is present nothing is found, and the version stays empty instead of
    // showing the build.
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(r.file, c.file);
  }
}

}  // namespace
}  // namespace zr
