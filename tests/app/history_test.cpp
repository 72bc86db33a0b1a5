// SPDX-License-Identifier: GPL-3.0-or-later
// The update history: its lines, its reader, and the controller's one entry per attempt.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "app/device_controller.hpp"
#include "app/update_history.hpp"
#include "device/result_codes.hpp"
#include "platform/environment.hpp"
#include "platform/sha256.hpp"
#include "platform/utf8_path.hpp"
#include "support/hostile_files.hpp"
#include "support/largest_allocation.hpp"

namespace zr {
namespace {

using testing_files::scratch_dir;

history_entry sample() {
  history_entry e;
  e.time = "2026-12-19T00:31:05Z";
  e.product_id = 0x3350;
  e.name = "ZR1V2";
  e.model = "ZR1 \"Sport\"\n";
  e.version_before = "1.0";
  e.version_after = "2.0";
  e.source = "/home/u/fw\\ä.img";
  e.local_file = true;
  e.sha256 = std::string(64, 'a');
  e.result = -15;
  e.meaning = "Update failure";
  e.outcome = kOutcomeFailed;
  e.duration_ms = 123456;
  e.demo = true;
  return e;
}

void expect_same(const history_entry& a, const history_entry& b) {
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.product_id, b.product_id);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.model, b.model);
  EXPECT_EQ(a.version_before, b.version_before);
  EXPECT_EQ(a.version_after, b.version_after);
  EXPECT_EQ(a.source, b.source);
  EXPECT_EQ(a.local_file, b.local_file);
  EXPECT_EQ(a.sha256, b.sha256);
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.meaning, b.meaning);
  EXPECT_EQ(a.outcome, b.outcome);
  EXPECT_EQ(a.duration_ms, b.duration_ms);
  EXPECT_EQ(a.demo, b.demo);
}

TEST(UpdateHistory, ALineCarriesEveryFieldAndNoLineBreak) {
  const history_entry e = sample();
  const std::string line = history_line(e);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  auto back = parse_history_line(line);
  ASSERT_TRUE(back);
  expect_same(*back, e);
}

// The warning of a finished update that left a part behind is written only when there is one,
// so older lines, which have none, read as attempts without a warning.
TEST(UpdateHistory, WarningIsAnOptionalField) {
  history_entry e = sample();
  EXPECT_EQ(history_line(e).find("\"warning\""), std::string::npos);
  auto plain = parse_history_line(history_line(e));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->warning, "");
  e.result = 0;
  e.warning = update_warning_text(update_warning::voice_trigger_not_loaded);
  const std::string line = history_line(e);
  EXPECT_NE(line.find("\"warning\":\"The voice trigger"), std::string::npos) << line;
  auto back = parse_history_line(line);
  ASSERT_TRUE(back);
  expect_same(*back, e);
  EXPECT_EQ(back->warning, e.warning);
  // A line of an older version, as it was written.
  auto old = parse_history_line(
      R"({"time":"2026-12-19T00:31:05Z","product_id":"0x3211","name":"VOICEMESH04","model":"VOICEMESH04",)"
      R"("version_before":"1.0","version_after":"2.0","source":"fw.img","local_file":false,"sha256":"",)"
      R"("result":0,"meaning":"Success","duration_ms":5,"demo":true})");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->warning, "");
  EXPECT_EQ(old->result, 0);
}

TEST(UpdateHistory, DamagedLinesAreNotEntries) {
  const std::string good = history_line(sample());
  const char* damaged[] = {
      "",
      "{",
      "not json",
      "[1,2]",
      R"({"time":"t","product_id":"0x3350"})",              // no result
      R"({"time":"t","product_id":"3350","result":0})",     // not 0x....
      R"({"time":"t","product_id":"0x13350","result":0})",  // five digits
      R"({"time":"t","product_id":"0xZZZZ","result":0})",
      R"({"time":"t","product_id":"0x 123","result":0})",  // a space, a sign, a second 0x
      R"({"time":"t","product_id":"0x+123","result":0})",
      R"({"time":"t","product_id":"0x-000","result":0})",
      R"({"time":"t","product_id":"0x0x12","result":0})",
      R"({"time":"t","product_id":"0x3350","result":"0"})",  // result as text
      R"({"time":"t","product_id":"0x3350","result":1.5})",  // a fraction
      R"({"time":"t","product_id":"0x3350","result":99999999999})",
      R"({"time":"t","product_id":"0x3350","result":0,"result":1})",  // repeated key
      R"({"time":"t","product_id":"0x3350","result":0,"model":{"a":1}})",
      R"({"time":"t\q","product_id":"0x3350","result":0})",     // bad escape
      R"({"time":"\ud800","product_id":"0x3350","result":0})",  // lone surrogate
  };
  for (const char* d : damaged) EXPECT_FALSE(parse_history_line(d)) << d;
  EXPECT_FALSE(parse_history_line(good.substr(0, good.size() - 1)));  // cut short
  EXPECT_FALSE(parse_history_line(good + "x"));                       // trailing text
  // Older or newer writers' lines: unknown members are ignored, missing optional ones empty.
  auto minimal = parse_history_line(R"( {"time":"t","product_id":"0x00ff","result":-1,"extra":[]} )");
  EXPECT_FALSE(minimal);  // nested values are refused, even unknown ones
  minimal = parse_history_line(R"( {"time":"t","product_id":"0x00ff","result":-1,"extra":null} )");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->product_id, 0x00FF);
  EXPECT_EQ(minimal->result, -1);
  EXPECT_TRUE(minimal->model.empty());
}

// The edges of the fields a line must carry: every product ID of four hex digits, every result
// an int holds, and one past either end of that.
TEST(UpdateHistory, ProductIdAndResultAreTakenToTheirLimits) {
  struct field_case {
    const char* product_id;
    const char* result;
    bool entry;
    std::uint16_t product;
    int code;
  };
  const field_case cases[] = {
      {"0x0000", "0", true, 0x0000, 0},
      {"0xFFFF", "0", true, 0xFFFF, 0},
      {"0xffff", "0", true, 0xFFFF, 0},
      {"0x3350", "2147483647", true, 0x3350, INT32_MAX},
      {"0x3350", "-2147483648", true, 0x3350, INT32_MIN},
      {"0x3350", "2147483648", false, 0, 0},
      {"0x3350", "-2147483649", false, 0, 0},
  };
  for (const auto& k : cases) {
    const std::string line =
        std::string(R"({"time":"t","product_id":")") + k.product_id + R"(","result":)" + k.result + "}";
    auto e = parse_history_line(line);
    ASSERT_EQ(e.has_value(), k.entry) << line;
    if (!e) continue;
    EXPECT_EQ(e->product_id, k.product) << line;
    EXPECT_EQ(e->result, k.code) << line;
  }
}

#ifdef _WIN32
// Windows keeps it in the user's local application data; as on Linux a relative folder is
// ignored, and the profile's own AppData\Local stands in for a missing one.
TEST(UpdateHistory, PathFollowsTheBaseDirectoryRules) {
  const std::optional<std::string> old_local = environment_variable("LOCALAPPDATA");
  const std::optional<std::string> old_profile = environment_variable("USERPROFILE");
  struct path_case {
    const char* local;  // null: unset
    const char* profile;
    const char* expected;
  };
  const path_case cases[] = {
      {"C:\\L", "C:\\U", "C:\\L\\zr-updater\\history.jsonl"},
      {nullptr, "C:\\U", "C:\\U\\AppData\\Local\\zr-updater\\history.jsonl"},
      {"", "C:\\U", "C:\\U\\AppData\\Local\\zr-updater\\history.jsonl"},
      {"relative", "C:\\U", "C:\\U\\AppData\\Local\\zr-updater\\history.jsonl"},
      {"\\no-drive", "C:\\U", "C:\\U\\AppData\\Local\\zr-updater\\history.jsonl"},  // rooted, not absolute
      {"C:relative", "C:\\U", "C:\\U\\AppData\\Local\\zr-updater\\history.jsonl"},
      {"\\\\server\\share", "C:\\U", "\\\\server\\share\\zr-updater\\history.jsonl"},
      {"C:\\Users\\J\xc3\xb6rg\\\xe6\x97\xa5\xe6\x9c\xac", nullptr,
       "C:\\Users\\J\xc3\xb6rg\\\xe6\x97\xa5\xe6\x9c\xac\\zr-updater\\history.jsonl"},
      {nullptr, nullptr, ""},
      {nullptr, "relative", ""},
  };
  for (const auto& k : cases) {
    set_environment_variable("LOCALAPPDATA", k.local ? k.local : "");
    set_environment_variable("USERPROFILE", k.profile ? k.profile : "");
    EXPECT_EQ(utf8_text(default_history_path()), k.expected) << (k.local ? k.local : "(unset)");
  }
  std::string error;
  EXPECT_FALSE(append_history(default_history_path(), history_entry{}, error));
  EXPECT_EQ(error, "no place for the update history (neither LOCALAPPDATA nor USERPROFILE is set)");
  set_environment_variable("LOCALAPPDATA", old_local.value_or(""));
  set_environment_variable("USERPROFILE", old_profile.value_or(""));
}
#else
TEST(UpdateHistory, PathFollowsTheBaseDirectoryRules) {
  const char* old_state = std::getenv("XDG_STATE_HOME");
  const char* old_home = std::getenv("HOME");
  const std::string keep_state = old_state ? old_state : "";
  const std::string keep_home = old_home ? old_home : "";
  struct path_case {
    const char* state;  // null: unset
    const char* home;
    const char* expected;
  };
  const path_case cases[] = {
      {"/s", "/h", "/s/zr-updater/history.jsonl"},
      {nullptr, "/h", "/h/.local/state/zr-updater/history.jsonl"},
      {"", "/h", "/h/.local/state/zr-updater/history.jsonl"},
      {"relative", "/h", "/h/.local/state/zr-updater/history.jsonl"},  // ignored, as the rules say
      {nullptr, nullptr, ""},
      {nullptr, "relative", ""},
  };
  for (const auto& k : cases) {
    // An empty value is no value to these rules, as unset.
    set_environment_variable("XDG_STATE_HOME", k.state ? k.state : "");
    set_environment_variable("HOME", k.home ? k.home : "");
    EXPECT_EQ(default_history_path().string(), k.expected) << (k.state ? k.state : "(unset)");
  }
  set_environment_variable("XDG_STATE_HOME", old_state ? keep_state : std::string());
  set_environment_variable("HOME", old_home ? keep_home : std::string());
}
#endif

TEST(UpdateHistory, ReaderGivesNewestFirstSkipsDamageAndHonoursTheLimit) {
  scratch_dir dir;
  const auto path = dir / "state" / "history.jsonl";
  EXPECT_TRUE(read_history(path).entries.empty());  // no file: no history, no error
  EXPECT_TRUE(read_history(path).error.empty());
  for (int i = 0; i < 5; ++i) {
    history_entry e = sample();
    e.result = -i;
    std::string error;
    ASSERT_TRUE(append_history(path, e, error)) << error;
  }
  {
    std::ofstream f(path, std::ios::app | std::ios::binary);
    f << "{\"time\":\"cut\n";                   // a writer that died mid-line
    f << std::string(200 * 1024, 'x') << "\n";  // far beyond any entry
    f << history_line(sample()).substr(0, 30);  // the last line, without its end
  }
  history_contents all = read_history(path);
  ASSERT_EQ(all.entries.size(), 5u);
  EXPECT_EQ(all.entries.front().result, -4);
  EXPECT_EQ(all.entries.back().result, 0);
  EXPECT_EQ(all.damaged, 3);
  EXPECT_EQ(all.damaged_lines, (std::vector<std::size_t>{6, 7, 8}));
  history_contents newest = read_history(path, 2);
  ASSERT_EQ(newest.entries.size(), 2u);
  EXPECT_EQ(newest.entries[0].result, -4);
  EXPECT_EQ(newest.entries[1].result, -3);
}

// A line of 64 KiB is still an entry; one byte more is damage, and the reader goes on with the
// next line. Of many damaged lines the first ten are named, and all are counted.
TEST(UpdateHistory, ReaderBoundsLinesAndNamesTheFirstTenDamagedOnes) {
  scratch_dir dir;
  const auto path = dir / "history.jsonl";
  history_entry e = sample();
  e.model.clear();
  const std::size_t bare = history_line(e).size();
  e.model = std::string(64 * 1024 - bare, 'm');
  const std::string longest = history_line(e);
  ASSERT_EQ(longest.size(), 64u * 1024);
  e.model += 'm';
  const std::string too_long = history_line(e);
  {
    std::ofstream f(path, std::ios::binary);
    f << longest << "\n" << too_long << "\n" << history_line(sample()) << "\n";
    for (int i = 0; i < 11; ++i) f << "damaged\n";
  }
  const history_contents h = read_history(path);
  ASSERT_EQ(h.entries.size(), 2u);
  EXPECT_EQ(h.entries[1].model.size(), 64u * 1024 - bare);
  EXPECT_EQ(h.damaged, 12);
  EXPECT_EQ(h.damaged_lines, (std::vector<std::size_t>{2, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(UpdateHistory, FolderAndFileAreTheOwnersOnly) {
  scratch_dir dir;
  const auto path = dir / "a" / "b" / "history.jsonl";
  std::string error;
  ASSERT_TRUE(append_history(path, sample(), error)) << error;
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(dir / "a" / "b").permissions() & perms::all, perms::owner_all);
  EXPECT_EQ(std::filesystem::status(path).permissions() & perms::all, perms::owner_read | perms::owner_write);
}

TEST(UpdateHistory, TwoWritersNeverInterleaveALine) {
  scratch_dir dir;
  const auto path = dir / "history.jsonl";
  constexpr int kLines = 400;
  // Long lines, so that a writer that split its write would be caught mid-line.
  auto writer = [&](char mark) {
    history_entry e = sample();
    e.model = std::string(8000, mark);
    for (int i = 0; i < kLines; ++i) {
      e.result = i;
      std::string error;
      EXPECT_TRUE(append_history(path, e, error)) << error;
    }
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  history_contents h = read_history(path);
  EXPECT_EQ(h.damaged, 0);
  ASSERT_EQ(h.entries.size(), 2u * kLines);
  int as = 0;
  for (const auto& e : h.entries) {
    ASSERT_TRUE(e.model == std::string(8000, 'a') || e.model == std::string(8000, 'b'));
    as += e.model[0] == 'a';
  }
  EXPECT_EQ(as, kLines);
}

TEST(UpdateHistory, PlacesThatCannotTakeALineAreSaidNotFollowed) {
  scratch_dir dir;
  std::string error;
  // A folder where the file should be, a FIFO (opening it must not wait for a reader), a file
  // where a folder should be.
  std::filesystem::create_directories(dir / "is-a-folder");
  EXPECT_FALSE(append_history(dir / "is-a-folder", sample(), error));
  EXPECT_NE(error.find("is-a-folder"), std::string::npos) << error;
  const std::filesystem::path fifo = dir.fifo("fifo");
  ASSERT_FALSE(fifo.empty());
  EXPECT_FALSE(append_history(fifo, sample(), error));
  dir.file("plain", "x");
  EXPECT_FALSE(append_history(dir / "plain" / "history.jsonl", sample(), error));
  EXPECT_FALSE(append_history({}, sample(), error));
  EXPECT_NE(error.find("XDG_STATE_HOME"), std::string::npos);
}

// Lines written before the outcome was recorded take it from their result; an interrupted
// attempt keeps its own, whatever its code.
TEST(UpdateHistory, OutcomeOfOlderLinesFollowsTheirResult) {
  struct outcome_case {
    const char* line;
    const char* outcome;
  };
  const outcome_case cases[] = {
      {R"({"time":"t","product_id":"0x3350","result":0})", kOutcomeUpdated},
      {R"({"time":"t","product_id":"0x3350","result":-30})", kOutcomeFailed},
      {R"({"time":"t","product_id":"0x3350","result":0,"outcome":"interrupted"})", kOutcomeInterrupted},
      {R"({"time":"t","product_id":"0x3350","result":0,"outcome":"a later one"})", "a later one"},
  };
  for (const auto& k : cases) {
    auto e = parse_history_line(k.line);
    ASSERT_TRUE(e) << k.line;
    EXPECT_EQ(e->outcome, k.outcome) << k.line;
  }
  history_entry e = sample();
  e.result = 0;
  e.outcome = kOutcomeInterrupted;
  EXPECT_NE(history_line(e).find(R"("outcome":"interrupted")"), std::string::npos) << history_line(e);
}

// A last line that a crash or an editor left without its end does not swallow the next entry.
TEST(UpdateHistory, AnEntryAfterACutLineStartsOnALineOfItsOwn) {
  scratch_dir dir;
  const auto path = dir / "history.jsonl";
  dir.file("history.jsonl", history_line(sample()).substr(0, 40));
  std::string error;
  history_entry e = sample();
  e.result = -6;
  ASSERT_TRUE(append_history(path, e, error)) << error;
  ASSERT_TRUE(append_history(path, sample(), error)) << error;
  const history_contents h = read_history(path);
  ASSERT_EQ(h.entries.size(), 2u);
  EXPECT_EQ(h.entries[1].result, -6);
  EXPECT_EQ(h.damaged_lines, (std::vector<std::size_t>{1}));
  EXPECT_EQ(testing_files::read_text(path).find("\n\n"), std::string::npos) << "a line that had its end got another";
}

// With a limit the reader stops at the newest entries: what lies before them is never read
// (damage there is not seen), damage among them is numbered from the end, and memory stays
// within a block and a line however large the file.
TEST(UpdateHistory, TheLimitReadsOnlyTheFilesEnd) {
  scratch_dir dir;
  const auto path = dir / "history.jsonl";
  {
    std::ofstream f(path, std::ios::binary);
    f << std::string(1 << 20, 'x') << "\n";  // a damaged line far beyond the bound
    history_entry e = sample();
    for (int i = 0; i < 30000; ++i) {
      e.result = -i;
      f << history_line(e) << "\n";
      if (i == 29998) f << "damaged\n";
    }
  }
  history_contents newest;
  const std::size_t largest = testing_support::largest_allocation_during([&] { newest = read_history(path, 2); });
  ASSERT_EQ(newest.entries.size(), 2u);
  EXPECT_EQ(newest.entries[0].result, -29999);
  EXPECT_EQ(newest.entries[1].result, -29998);
  EXPECT_EQ(newest.damaged, 1);
  EXPECT_TRUE(newest.counted_from_end);
  EXPECT_EQ(newest.damaged_lines, (std::vector<std::size_t>{2}));
  EXPECT_LE(largest, 2 * kHistoryLineLimit) << "the reader held more than a block and a line";

  // Without a limit every line is read, and damage is named from the start.
  const history_contents all = read_history(path);
  EXPECT_EQ(all.entries.size(), 30000u);
  EXPECT_EQ(all.damaged, 2);
  EXPECT_FALSE(all.counted_from_end);
  EXPECT_EQ(all.damaged_lines, (std::vector<std::size_t>{1, 30001}));
}

}  // namespace
}  // namespace zr
