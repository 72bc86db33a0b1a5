// SPDX-License-Identifier: GPL-3.0-or-later
// `history` over the file that two demo updates of the program itself wrote, and over a file
// with damage in it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/hostile_files.hpp"
#include "support/run_command.hpp"

namespace {

using testing_run::run_result;

// Runs the real command line program in a shell and looks for expected text in what it prints
// about the update history. Every test has its own scratch directory as state directory, so no
// history passes from one test to another. The records come either from demo updates the program
// runs itself or from a history.jsonl the test writes before calling `history`. Both the exit
// status and the text are checked, because damage has to give a warning without making the command
// fail.
run_result run_in(const std::filesystem::path& state, const std::string& args) {
  // The variable is set for this one command. Standard error is joined to the output, so warnings
  // can be found in out as well. args goes to the shell unquoted, which lets it hold several
  // options; a path inside it needs quotes of its own.
  std::string command = "XDG_STATE_HOME='" + state.string() + "' " + ZR_CLI_PATH + " " + args + " 2>&1";
  return testing_run::run_command(command);
}

// Moves on by one character after a hit, so overlapping occurrences count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(HistoryCommand, ShowsWhatTheUpdatesRecordedNewestFirst) {
  zr::testing_files::scratch_dir state;
  run_result empty = run_in(state.path(), "history");
  EXPECT_EQ(empty.status, 0);
  EXPECT_NE(empty.out.find("No update attempt is recorded"), std::string::npos) << empty.out;

  ASSERT_EQ(run_in(state.path(), "update --demo --yes --demo-speed 50 --timeout 120").status, 0);
  // The second update is made to fail, so the history holds one success and one failure with
  // different products. Their order in the file is what the newest-first check and --limit 1 below
  // depend on.
  ASSERT_EQ(
      run_in(state.path(), "update --demo=ZR1V2 --yes --demo-speed 50 --timeout 120 --demo-fault apply-failed").status,
      1);

  run_result table = run_in(state.path(), "history");
  EXPECT_EQ(table.status, 0) << table.out;
  const std::size_t newer = table.out.find("0x3350");
  const std::size_t older = table.out.find("0x5410");
  ASSERT_NE(newer, std::string::npos) << table.out;
  ASSERT_NE(older, std::string::npos) << table.out;
  EXPECT_LT(newer, older);
  EXPECT_NE(table.out.find("-15 Update failure"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("0 OK"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("(demo)"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("firmware/ZR1_v2.0.img"), std::string::npos) << table.out;

  run_result json = run_in(state.path(), "history --json --limit 1");
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(count(json.out, "\"event\":\"attempt\""), 1u) << json.out;
  EXPECT_NE(json.out.find("\"product_id\":\"0x3350\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"result\":-15"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"count\":1"), std::string::npos) << json.out;

  // A damaged line in the middle is skipped with a warning; the rest is still shown.
  const auto file = state.path() / "zr-updater" / "history.jsonl";
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "{\"time\":\"2026-\x01garbage\n" << text;
  run_result damaged = run_in(state.path(), "history");
  EXPECT_EQ(damaged.status, 0) << damaged.out;
  EXPECT_NE(damaged.out.find("warning: line 1 of"), std::string::npos) << damaged.out;
  EXPECT_NE(damaged.out.find("0x5410"), std::string::npos) << damaged.out;
  EXPECT_NE(damaged.out.find("0x3350"), std::string::npos) << damaged.out;
}

// Columns on a terminal, counted as UTF-8 lead bytes: every name here is narrow.
std::size_t columns(const std::string& text) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are left out: of 0xC3 0x9C only the first
  // counts, so the name of nine bytes below is eight columns wide.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// A product of the products file with a non-ASCII name, written with a JSON escape: --demo
// finds it in another case, and the history table keeps its columns.
TEST(HistoryCommand, NonAsciiNameIsFoundInAnyCaseAndKeepsTheColumns) {
  zr::testing_files::scratch_dir state;
  const auto products = state.file(
      "products.json", R"({"products": [{"productId": "0x5B00", "deviceName": "\u00dcBERTALK", "handler": "hd_14"}]})");
  // The name is given in lower case while the products file has it in upper case. The literal is
  // split because b is a hexadecimal digit and would otherwise be read as part of the \xBC escape.
  const run_result update =
      run_in(state.path(), "update --yes --demo-speed 50 --timeout 120 --products '" + products.string() +
                               "' --demo=\xC3\xBC"
                               "bertalk");
  ASSERT_EQ(update.status, 0) << update.out;

  const run_result table = run_in(state.path(), "history");
  ASSERT_EQ(table.status, 0) << table.out;
  const std::string header = table.out.substr(0, table.out.find('\n'));
  const std::size_t row_at = table.out.find("0x5B00");
  ASSERT_NE(row_at, std::string::npos) << table.out;
  const std::size_t row_start = table.out.rfind('\n', row_at) + 1;
  const std::string row = table.out.substr(row_start, table.out.find('\n', row_at) - row_start);
  const std::string name =
      "\xC3\x9C"
      "BERTALK";
  const std::size_t name_at = row.find(name);
  ASSERT_NE(name_at, std::string::npos) << row;
  // The row is measured in columns, not bytes, since its name has a two-byte character. The header
  // is compared by its byte position, which is the same thing as long as its text is ASCII.
  EXPECT_EQ(columns(row.substr(0, name_at)), header.find("NAME")) << table.out;
  // The column after the name starts where the header's does.
  const std::size_t model_at = row.find_first_not_of(' ', name_at + name.size());
  EXPECT_EQ(columns(row.substr(0, model_at)), header.find("MODEL")) << table.out;
  EXPECT_EQ(columns(row.substr(0, row.find("server "))), header.find("FIRMWARE")) << table.out;
}

TEST(HistoryCommand, AnUnwritableHistoryWarnsAndTheUpdateStillSucceeds) {
  zr::testing_files::scratch_dir state;
  // A plain file takes the name the program needs for its folder. Unlike removed permissions, this
  // stops the history from being written even when the tests run as root.
  state.file("zr-updater", "a file where the folder should be");
  run_result r = run_in(state.path(), "update --demo --yes --demo-speed 50 --timeout 120");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("warning: the update history was not written"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Result 0"), std::string::npos) << r.out;
}

// An interrupted attempt reads as what it is, not as its code; with a limit, damage among the
// newest lines is named from the end, which is all that was read.
TEST(HistoryCommand, InterruptedAttemptsAndDamageNearTheEnd) {
  zr::testing_files::scratch_dir state;
  std::filesystem::create_directories(state.path() / "zr-updater");
  // The adjacent literals join into one line, as the format has one record per line. The result is
  // 0 although the attempt did not finish, so the table has to go by the outcome and must not
  // print the code.
  const std::string interrupted =
      R"({"time":"2026-12-19T00:31:05Z","product_id":"0x5410","result":0,"outcome":"interrupted",)"
      R"("meaning":"interrupted while the firmware was being written; the headset may be left in its download mode"})";
  std::ofstream(state.path() / "zr-updater" / "history.jsonl", std::ios::binary) << interrupted << "\n"
                                                                                 << interrupted << "\n"
                                                                                 << "damaged\n";
  // A limit of 5 is more than the three lines, so the whole file is read and the bad line is
  // number 3 from the start. With a limit of 1 the count can only run from the end.
  run_result table = run_in(state.path(), "history --limit 5");
  EXPECT_EQ(table.status, 0) << table.out;
  EXPECT_NE(table.out.find("  interrupted while the firmware was being written"), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find("0 interrupted"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("warning: line 3 of"), std::string::npos) << "all was read: numbered from the start\n"
                                                                     << table.out;
  run_result newest = run_in(state.path(), "history --limit 1");
  EXPECT_NE(newest.out.find("warning: line 1 from the end of"), std::string::npos) << newest.out;
}

// A finished update that left a part behind says so in the table and names what it left.
TEST(HistoryCommand, AWarnedUpdateIsNoPlainOk) {
  zr::testing_files::scratch_dir state;
  std::filesystem::create_directories(state.path() / "zr-updater");
  // Both records have result 0 and meaning OK and differ in the warning. The second one is there
  // to show that an attempt without a warning gets no line below the table.
  std::ofstream(state.path() / "zr-updater" / "history.jsonl", std::ios::binary)
      << R"({"time":"2026-12-19T00:31:05Z","product_id":"0x3211","name":"VOICEMESH04","result":0,"meaning":"OK",)"
      << R"("warning":"The voice trigger's firmware did not load."})"
      << "\n"
      << R"({"time":"2026-12-19T00:40:00Z","product_id":"0x5410","name":"ZR1","result":0,"meaning":"OK"})"
      << "\n";
  run_result table = run_in(state.path(), "history");
  EXPECT_EQ(table.status, 0) << table.out;
  EXPECT_NE(table.out.find("0 OK, with a warning"), std::string::npos) << table.out;
  EXPECT_NE(
      table.out.find("Warning for VOICEMESH04 0x3211 at 2026-12-19T00:31:05Z: The voice trigger's firmware did not "
                     "load."),
      std::string::npos)
      << table.out;
  EXPECT_EQ(table.out.find("ZR1 0x5410 at"), std::string::npos) << "an attempt without a warning has no line\n"
                                                                << table.out;
}

}  // namespace
