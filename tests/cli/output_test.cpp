// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/terminal_output.hpp"

namespace zr::cli {
namespace {

TEST(TerminalOutput, JsonQuotingEscapesControlsAndQuotes) {
  EXPECT_EQ(json_quote("a\"b\\c\n\b\x01"), "\"a\\\"b\\\\c\\n\\b\\u0001\"");
  // Members keep the order in which they were added. The string literal must come out quoted, not
  // converted to a bool, and false as a word, not as 0.
  EXPECT_EQ(json_object().add("n", 5).add("s", "x").add("b", false).str(), "{\"n\":5,\"s\":\"x\",\"b\":false}");
}

// The transfers print their percentage in place with backspaces; piped and on a terminal the
// line arrives whole, once.
TEST(TerminalOutput, DiagnosticBackspacesAreAppliedBeforeALineIsShown) {
  for (output_mode mode : {output_mode::plain, output_mode::bar}) {
    SCOPED_TRACE(static_cast<int>(mode));
    terminal_output out(mode);
    std::string o, e;
    out.capture_for_test(&o, &e);
    // Four backspaces take back the four-character percentage field: "  0%" becomes " 50%", then
    // "100%". The line is complete only when the newline of the last call arrives.
    out.diagnostic("      Progress:   0%", true);
    out.diagnostic("\b\b\b\b 50%", true);
    out.diagnostic("\b\b\b\b100%", true);
    out.diagnostic("\n      Downloading complete\n", true);
    const std::string line = "      Progress: 100%\n";
    ASSERT_NE(o.find(line), std::string::npos) << o;
    EXPECT_EQ(o.find('\b'), std::string::npos);
    EXPECT_NE(o.find("      Downloading complete\n"), std::string::npos);
    EXPECT_TRUE(e.empty());
  }
}

TEST(TerminalOutput, JsonModeSendsDiagnosticsToStandardErrorAndLinesOfJson) {
  terminal_output out(output_mode::json);
  std::string o, e;
  out.capture_for_test(&o, &e);
  out.set_stderr_terminal_for_test(true);
  out.diagnostic("  Applying firmware...", true);
  out.phase("updating", "Updating");
  out.progress("image0", "Image 0", 10, 100);
  out.progress("image0", "Image 0", 10, 100);  // the same percent again: no new event
  out.info("only for people");
  out.result(-30, "not confirmed", json_object().add("outcome", "update_failed"));
  EXPECT_EQ(e, "  Applying firmware...");
  EXPECT_EQ(
      o,
      "{\"event\":\"phase\",\"phase\":\"updating\",\"text\":\"Updating\"}\n"
      "{\"event\":\"progress\",\"what\":\"image0\",\"label\":\"Image 0\",\"done\":10,\"total\":100,\"percent\":10}\n"
      "{\"outcome\":\"update_failed\",\"event\":\"result\",\"result\":-30,\"message\":\"not confirmed\"}\n");
}

// Piped standard error gets whole lines: an in-place percentage once per tenth, the rest of a
// line once, and a line still open when the result comes before the result.
TEST(TerminalOutput, PipedStandardErrorGetsAProgressLineEveryTenth) {
  terminal_output out(output_mode::json);
  std::string o, e;
  out.capture_for_test(&o, &e);
  out.diagnostic("  Preparing for download...", true);
  out.diagnostic("done.\n      Progress:   0%", true);
  for (int percent = 0; percent <= 100; ++percent) {
    char step[32];
    std::snprintf(step, sizeof step, "\b\b\b\b%3d%%", percent);
    out.diagnostic(step, true);
    out.diagnostic(step, true);  // a chunk that moves the percentage nowhere
  }
  out.diagnostic("\n      Downloading complete\n", true);
  out.diagnostic("  Rate 5 %", true);  // a '%' without a number before it is no percentage
  out.diagnostic(" of the limit\n", true);
  out.diagnostic("  Applying firmware...", true);
  out.result(0, "done", json_object().add("outcome", "updated"));
  EXPECT_EQ(e.find('\b'), std::string::npos) << e;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < e.size();) {
    const std::size_t end = e.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a line without its end: " << e.substr(at);
    lines.push_back(e.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 1u + 11u + 3u) << e;
  EXPECT_EQ(lines[0], "  Preparing for download...done.");
  EXPECT_EQ(lines[1], "      Progress:   0%");
  EXPECT_EQ(lines[2], "      Progress:  10%");
  EXPECT_EQ(lines[11], "      Progress: 100%");
  EXPECT_EQ(lines[12], "      Downloading complete");
  EXPECT_EQ(lines[13], "  Rate 5 % of the limit");
  EXPECT_EQ(lines[14], "  Applying firmware...");
  EXPECT_EQ(o.find("Applying"), std::string::npos);
}

TEST(TerminalOutput, PlainModePrintsAProgressLineEveryTenthNeverARedraw) {
  terminal_output out(output_mode::plain);
  std::string o, e;
  out.capture_for_test(&o, &e);
  // These are 101 calls, one percent apart, of which only every tenth may print.
  for (std::uint64_t done = 0; done <= 1000; done += 10) out.progress("download", "Download", done, 1000);
  EXPECT_EQ(o.find('\r'), std::string::npos);
  int lines = 0;
  for (char c : o) lines += c == '\n';
  EXPECT_EQ(lines, 11);  // 0 %, 10 %, ... 100 %
}

TEST(TerminalOutput, BarModeRedrawsInPlaceAndKeepsTheFinishedBar) {
  terminal_output out(output_mode::bar);
  std::string o, e;
  out.capture_for_test(&o, &e);
  // The bar is 30 cells wide, so 50 percent fills 15 of them. The full bar must end in a newline,
  // or the phase text would land on the same line.
  out.progress("image0", "Image 0", 50, 100);
  out.progress("image0", "Image 0", 100, 100);
  out.phase("finished", "Update complete.");
  EXPECT_NE(o.find("\rImage 0 [###############---------------]  50%"), std::string::npos) << o;
  EXPECT_NE(o.find("Image 0 [##############################] 100%  100 B / 100 B\n"), std::string::npos) << o;
  EXPECT_NE(o.find("Update complete.\n"), std::string::npos);
}

}  // namespace
}  // namespace zr::cli

namespace zr::cli {
namespace {

// The bottom line of a terminal: what a redraw leaves after its last carriage return.
std::string bottom_line(const std::string& o) {
  // Without a carriage return the whole text counts as the bottom line.
  std::size_t cr = o.rfind('\r');
  std::string line = cr == std::string::npos ? o : o.substr(cr + 1);
  // The sequence clears the rest of the terminal line and shows nothing itself, so it is cut off:
  // "a\rbc\033[K" gives "bc".
  if (auto esc = line.find("\033[K"); esc != std::string::npos) line.erase(esc);
  return line;
}

// A wait shows its seconds once the output has been quiet for two seconds, and only then.
TEST(TerminalOutput, QuietWaitsShowTheStepWithItsSeconds) {
  // step is a plain function pointer, so the lambdas in the table cannot capture anything.
  // quiet_ms is how far the clock moves after the step.
  struct quiet_case {
    const char* name;
    void (*step)(terminal_output&);
    std::int64_t quiet_ms;
    const char* bottom;
  };
  // At 1999 ms the line must still be bare, while 5000 ms adds "(5 s)". In the last case the
  // newline has ended the diagnostic line, so the wait is shown on the phase text instead.
  const quiet_case cases[] = {
      {"a diagnostic line being assembled, just under the quiet time",
       [](terminal_output& o) { o.diagnostic("  Changing mode to download...", true); }, 1999,
       "  Changing mode to download..."},
      {"a diagnostic line being assembled",
       [](terminal_output& o) { o.diagnostic("  Changing mode to download...", true); }, 5000,
       "  Changing mode to download... (5 s)"},
      {"a stalled transfer", [](terminal_output& o) { o.progress("image0", "Image 0", 30, 100); }, 3000,
       "Image 0 [#########---------------------]  30%  30 B / 100 B  (no progress for 3 s)"},
      {"a phase with nothing below it (the version wait)",
       [](terminal_output& o) { o.diagnostic("  Applying firmware...done\n", true); }, 12000,
       "Updating the firmware... 12 s"},
  };
  for (const quiet_case& k : cases) {
    SCOPED_TRACE(k.name);
    std::int64_t now = 1000;
    terminal_output out(output_mode::bar);
    // The lambda reads now by reference, so raising the variable moves the clock. It is installed
    // before the first output, so that the quiet time starts and ends on the same clock.
    out.set_time_source_for_test([&now] { return now; });
    std::string o, e;
    out.capture_for_test(&o, &e);
    out.phase("updating", "Updating the firmware...");
    k.step(out);
    now += k.quiet_ms;
    out.tick();
    EXPECT_EQ(bottom_line(o), k.bottom) << o;
  }
}

TEST(TerminalOutput, NoStatusRedrawWhenPipedOrAfterTheResult) {
  std::int64_t now = 0;
  for (output_mode mode : {output_mode::plain, output_mode::json}) {
    terminal_output out(mode);
    out.set_time_source_for_test([&now] { return now; });
    std::string o, e;
    out.capture_for_test(&o, &e);
    out.phase("updating", "Updating");
    const std::string before = o;
    // A minute is far beyond the two quiet seconds, so a mode that did redraw would show it here.
    now += 60'000;
    out.tick();
    EXPECT_EQ(o, before);
  }
  terminal_output out(output_mode::bar);
  out.set_time_source_for_test([&now] { return now; });
  std::string o, e;
  out.capture_for_test(&o, &e);
  out.phase("updating", "Updating");
  // Once the result is out, nothing is being waited for; a later tick must not draw a status below
  // the final line.
  out.result(-6, "Unable to read");
  const std::string before = o;
  now += 60'000;
  out.tick();
  EXPECT_EQ(o, before);
}

TEST(FailureText, SaysWhatTheCodeMeansThereAndWhatToDo) {
  // mismatch_family selects between wordings of one code: -13 is listed with both values, and with
  // true the sentence replaces code_text instead of starting with it.
  struct words_case {
    int code;
    const char* code_text;
    bool mismatch_family;
    const char* text;
  };
  // The usual pattern is code_text, a reason in brackets, then advice after a semicolon. Code -30
  // goes without a reason, and the unknown -99 falls back to the general advice.
  const words_case cases[] = {
      {-6, "Unable to read", false,
       "Unable to read (the headset stopped answering); reconnect the headset and try again"},
      {-1, "Device not found", true,
       "Device not found (the headset did not come back after its restart); reconnect the headset and run the update "
       "again"},
      {-13, "Product mismatch", false,
       "Product mismatch (the firmware is made for another headset); use the firmware made for this headset"},
      {-13, "Product mismatch", true,
       "the container is not for this headset or is damaged; use the firmware made for this headset, or run the "
       "update again to download it anew"},
      {-12, "no usable firmware for this headset", true,
       "no usable firmware for this headset (the container is damaged or incomplete); run the update again to "
       "download it anew"},
      {-30, "the restarted headset did not report the expected version", false,
       "the restarted headset did not report the expected version; reconnect the headset, check its version with "
       "'zr-updater-cli info' and run the update again if it is still the old one"},
      {-99, "Unknown result code", false, "Unknown result code; reconnect the headset and try again"},
  };
  for (const words_case& k : cases) {
    SCOPED_TRACE(k.code);
    EXPECT_EQ(explain_update_failure(k.code, k.code_text, k.mismatch_family), k.text);
  }
}

// Each piece a redraw leaves on the terminal's rows: the text between carriage returns and line
// ends, without the erase sequence.
std::vector<std::string> drawn_pieces(const std::string& o) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : o) {
    if (c == '\r' || c == '\n') {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  pieces.push_back(piece);
  for (std::string& p : pieces) {
    for (std::size_t at; (at = p.find("\033[K")) != std::string::npos;) p.erase(at, 3);
  }
  return pieces;
}

std::size_t widest(const std::string& o) {
  std::size_t n = 0;
  for (const std::string& p : drawn_pieces(o)) n = std::max(n, p.size());
  return n;
}

// A bar as wide as the terminal or wider wraps, and each redraw then adds a line: every line
// the bar mode draws leaves the last column free, in a narrow terminal too, and the bar uses a
// wide one.
TEST(TerminalOutput, BarFitsTheTerminalsWidth) {
  struct width_case {
    int columns;
    const char* finished_bar;  // the line the finished transfer leaves
    const char* stalled_bar;   // the bar half way, with the seconds of a stall
  };
  const width_case cases[] = {
      {20, "Image 0 100%", "Image 0  50% (5 s)"},  // no room for a bar
      {30, "Image 0 [##############] 100%", "Image 0 [####----]  50% (5 s)"},
      {40, "Image 0 [########################] 100%", "Image 0 [#########---------]  50% (5 s)"},  // the sizes give way
      {60, "Image 0 [#####################] 100%  200.0 KiB / 200.0 KiB",
       "Image 0 [##########-----------]  50%  (no progress for 5 s)"},
      {200, "Image 0 [##################################################] 100%  200.0 KiB / 200.0 KiB",
       "Image 0 [#########################-------------------------]  50%  100.0 KiB / 200.0 KiB  (no progress for 5 "
       "s)"},
  };
  for (const width_case& k : cases) {
    SCOPED_TRACE(k.columns);
    std::int64_t now = 0;
    terminal_output out(output_mode::bar);
    out.set_time_source_for_test([&now] { return now; });
    std::string o, e;
    out.capture_for_test(&o, &e);
    out.set_columns_source_for_test([&k] { return k.columns; });
    out.phase("updating", "Updating the firmware (do not unplug the headset)...");
    out.diagnostic("  Changing mode to download, a line longer than a narrow terminal is wide...", true);
    now += 5000;
    out.tick();
    for (std::uint64_t done = 0; done <= 200 * 1024; done += 1024) {
      out.progress("image0", "Image 0", done, 200 * 1024);
      if (done == 100 * 1024) {
        now += 5000;
        out.tick();  // the stalled bar's seconds fit too
      }
    }
    const std::vector<std::string> pieces = drawn_pieces(o);
    // Permanent lines (the phase, the diagnostic line once whole) may wrap; redraws may not.
    for (const std::string& p : pieces) {
      if (p.rfind("Image 0", 0) == 0 || p.rfind("  Changing", 0) == 0) {
        EXPECT_LT(p.size(), static_cast<std::size_t>(k.columns)) << p;
      }
    }
    EXPECT_NE(std::find(pieces.begin(), pieces.end(), k.finished_bar), pieces.end()) << o;
    EXPECT_NE(std::find(pieces.begin(), pieces.end(), k.stalled_bar), pieces.end()) << o;
  }
}

// A terminal made narrower mid-transfer gets the narrower bar at the next redraw.
TEST(TerminalOutput, BarFollowsAResizedTerminal) {
  int columns = 200;
  terminal_output out(output_mode::bar);
  std::string o, e;
  out.capture_for_test(&o, &e);
  out.set_columns_source_for_test([&columns] { return columns; });
  out.progress("download", "Download", 10, 100);
  EXPECT_GT(widest(o), 60u);
  o.clear();
  columns = 40;
  out.progress("download", "Download", 20, 100);
  out.progress("download", "Download", 100, 100);
  EXPECT_LT(widest(o), 40u) << o;
  EXPECT_NE(o.find("Download ["), std::string::npos) << o;
}

// While the program waits for the user's answer the ticker writes nothing over the typing, and
// the answer starts the quiet time afresh.
TEST(TerminalOutput, NoTickerWhileTheUserIsAsked) {
  std::int64_t now = 0;
  terminal_output out(output_mode::bar);
  out.set_time_source_for_test([&now] { return now; });
  std::string o, e;
  out.capture_for_test(&o, &e);
  out.phase("checking", "Checking the firmware list...");
  out.hold_status(true);
  out.info("Update the headset from 1.0 to 2.0 now? [y/N]");
  const std::string asked = o;
  for (int i = 0; i < 20; ++i) {
    now += 3000;
    out.tick();
  }
  EXPECT_EQ(o, asked);
  out.hold_status(false);
  now += 1000;
  out.tick();
  EXPECT_EQ(o, asked) << "the quiet time did not start afresh";
  now += 2000;
  out.tick();
  EXPECT_NE(o, asked) << "the ticker did not come back after the answer";
}

}  // namespace
}  // namespace zr::cli
