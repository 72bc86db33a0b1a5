// SPDX-License-Identifier: GPL-3.0-or-later
// --record and replay run as a user runs them: a demo update recorded, played back, changed
// and played back again; a record that cannot be written stops the command before it begins.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/hostile_files.hpp"
#include "support/run_command.hpp"

namespace {

using zr::testing_files::read_text;
using zr::testing_files::scratch_dir;

using testing_run::run_result;

// with_errors false: standard error is dropped, standard output alone is read.
run_result run_cli(const std::string& args, bool with_errors = true) {
  // The redirection is written into the command text for a shell to apply. That shell also splits
  // args into words, so a path has to come through quoted() first.
  return testing_run::run_command((std::string(ZR_CLI_PATH) + " " + args + (with_errors ? " 2>&1" : " 2>/dev/null")));
}

// Single quotes keep spaces and $ literal for the shell. They hold only for a path that contains
// no single quote itself.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

TEST(RecordOption, ADemoUpdateRecordedReplaysAndAChangedByteIsFoundAtItsLine) {
  scratch_dir dir;
  const auto record = dir / "update.jsonl";
  // The replays below all depend on this recording, so its status is asserted: without a complete
  // record the later checks would mean nothing.
  run_result r = run_cli("update --demo --yes --demo-speed 50 --timeout 120 --record " + quoted(record));
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string text = read_text(record);
  const std::string header = text.substr(0, text.find('\n'));
  EXPECT_NE(header.find("\"program\":\"zr-updater-cli 1."), std::string::npos) << header;
  EXPECT_NE(header.find("\"command\":\"update\""), std::string::npos) << header;
  EXPECT_NE(header.find("\"product\":\"ZR1\""), std::string::npos) << header;
  EXPECT_NE(header.find("\"firmware\":\"server\""), std::string::npos) << header;
  EXPECT_NE(header.find("\"wait_tolerance_ms\":2500"), std::string::npos) << header;
  // The position is kept because the chunk search below starts from it, which passes over similar
  // bytes recorded before the update began.
  const std::size_t start = text.find("\"event\":\"update\"");
  ASSERT_NE(start, std::string::npos);
  // 21520 is 0x5410 in decimal, the form in which replay names the product below. The closing
  // brace pins the result to exactly 0, not to a longer number that starts with 0.
  EXPECT_NE(text.find("\"event\":\"update_end\",\"product\":21520,\"result\":0}"), std::string::npos);

  r = run_cli("replay " + quoted(record));
  EXPECT_EQ(r.status, 0) << r.out;
  // rfind with position 0 can match only at the very start, so comparing it with 0 tests how the
  // output begins.
  EXPECT_EQ(r.out.rfind("Matched: the update of product 0x5410", 0), 0u) << r.out;
  // The procedure's lines go to standard error: standard output is the verdict's object alone.
  r = run_cli("replay --json --verbose " + quoted(record), false);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.rfind("{\"outcome\":\"matched\"", 0), 0u) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  const std::string with_errors = run_cli("replay --json --verbose " + quoted(record)).out;
  EXPECT_GT(std::count(with_errors.begin(), with_errors.end(), '\n'), 10) << "no diagnostic lines:\n" << with_errors;

  // One byte of the second chunk's payload, on its line.
  std::size_t chunk = text.find("\"hex\":\"010603fb", start);
  // Starting one character past the first match makes this search find the next chunk with the
  // same leading bytes.
  chunk = text.find("\"hex\":\"010603fb", chunk + 1);
  ASSERT_NE(chunk, std::string::npos);
  // Newlines before the match, plus one, give a line number that counts from 1, as the replay's
  // message does.
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + chunk, '\n'));
  std::string changed = text;
  // The opening "hex":" is 7 characters and each byte takes two digits, so 7 + 2 * 12 = 31 lands
  // on the high digit of byte 12, counted from 0. The message checked below must name that same
  // byte.
  char& digit = changed[chunk + 7 + 2 * 12];
  // The replacement is a different but still valid hex digit, so the line still parses and replay
  // has to find a difference in content.
  digit = digit == 'f' ? 'e' : 'f';
  const auto changed_record = dir.file("changed.jsonl", changed);
  r = run_cli("replay " + quoted(changed_record));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Departs at line " + std::to_string(line) + " of "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(byte 12 is "), std::string::npos) << r.out;
  r = run_cli("replay --json " + quoted(changed_record));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out.rfind("{\"outcome\":\"departed\"", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"line\":" + std::to_string(line) + ","), std::string::npos) << r.out;
}

TEST(RecordOption, ARecordThatCannotBeWrittenStopsTheCommandBeforeItBegins) {
  scratch_dir dir;
  const auto firmware = dir.file("fw.zrfw", "not yet a container");
  struct refusal_case {
    std::string args;
    std::string says;
  };
  // Each row makes the record path unusable in another way: a folder, a file in a folder that does
  // not exist, and the very file the update would read its firmware from.
  const refusal_case cases[] = {
      {"update --demo --yes --demo-speed 50 --timeout 120 --record " + quoted(dir.folder("folder")),
       "it is not a regular file"},
      {"info --demo --demo-speed 50 --timeout 120 --record " + quoted(dir / "none" / "r.jsonl"),
       "No such file or directory"},
      {"update --demo --yes --demo-speed 50 --timeout 120 --firmware " + quoted(firmware) + " --record " +
           quoted(firmware),
       "it is the firmware file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const run_result r = run_cli(c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.says + "; nothing was done"), std::string::npos) << r.out;
    // Neither of these words may appear, which shows that the refusal came before the demo or the
    // detection printed anything.
    EXPECT_EQ(r.out.find("Detecting"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Demo:"), std::string::npos) << r.out;
  }
  // Naming the firmware as the record must not have emptied or overwritten it.
  EXPECT_EQ(read_text(firmware), "not yet a container");
}

TEST(ReplayCommand, WhatCannotBeReplayedIsSaidWithItsOwnStatus) {
  scratch_dir dir;
  const auto info_record = dir / "info.jsonl";
  ASSERT_EQ(run_cli("info --demo --demo-speed 50 --timeout 120 --record " + quoted(info_record)).status, 0);
  struct replay_case {
    std::string args;
    int status;
    std::string says;
  };
  // Status 3 stands for a record that cannot be used and 2 for a wrong command line, both apart
  // from the 1 of a replay that departs. The junk literal is split after \x7f because the E that
  // follows is a hex digit and would join the escape. Two rows run the same --json command to
  // check two parts of one answer.
  const replay_case cases[] = {
      {"replay " + quoted(info_record), 3, "the record holds no update"},
      {"replay " + quoted(dir.file("junk.jsonl",
                                   "\x7f"
                                   "ELF...\n")),
       3, "does not start with a record header"},
      {"replay " + quoted(dir / "missing.jsonl"), 3, "cannot read the record"},
      {"replay --json " + quoted(dir / "missing.jsonl"), 3, "\"outcome\":\"unusable\",\"message\":\"cannot read"},
      {"replay --json " + quoted(dir / "missing.jsonl"), 3, "\"result\":3"},
      {"replay", 2, "FILE is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const run_result r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

}  // namespace
