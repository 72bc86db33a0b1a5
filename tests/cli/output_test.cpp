#include <gtest/gtest.h>

#include "cli/terminal_output.hpp"

namespace zr::cli {
namespace {

TEST(TerminalOutput, JsonQuotingEscapesControlsAndQuotes) {
  EXPECT_EQ(json_quote("a\"b\\c\n\b\x01"), "\"a\\\"b\\\\c\\n\\b\\u0001\"");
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
  out.diagnostic("  Applying firmware...", true);
  out.phase("updating", "Updating");
  out.progress("image0", "Image 0", 10, 100);
  out.progress("image0", "Image 0", 10, 100);  // the same percent again: no new event
  out.info("only for people");
  out.result(-30, "not confirmed", json_object().add("outcome", "update_failed"));
  EXPECT_EQ(e, "  Applying firmware...");
  EXPECT_EQ(o,
            "{\"event\":\"phase\",\"phase\":\"updating\",\"text\":\"Updating\"}\n"
            "{\"event\":\"progress\",\"what\":\"image0\",\"label\":\"Image 0\",\"done\":10,\"total\":100,\"percent\":10}\n"
            "{\"outcome\":\"update_failed\",\"event\":\"result\",\"result\":-30,\"message\":\"not confirmed\"}\n");
}

TEST(TerminalOutput, PlainModePrintsAProgressLineEveryTenthNeverARedraw) {
  terminal_output out(output_mode::plain);
  std::string o, e;
  out.capture_for_test(&o, &e);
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
  out.progress("image0", "Image 0", 50, 100);
  out.progress("image0", "Image 0", 100, 100);
  out.phase("finished", "Update complete.");
  EXPECT_NE(o.find("\rImage 0 [###############---------------]  50%"), std::string::npos) << o;
  EXPECT_NE(o.find("Image 0 [##############################] 100%  100 B / 100 B\n"), std::string::npos) << o;
  EXPECT_NE(o.find("Update complete.\n"), std::string::npos);
}

}  // namespace
}  // namespace zr::cli
