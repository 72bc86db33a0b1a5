// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace zr {
namespace {

// Both sleeps go to the installed clock and return without real waiting: 65,000 + 1 gives 65,001
// ms.
TEST(VirtualClock, SleepAdvancesAtOnceAndIsInstalledByGuard) {
  virtual_clock vc(0);
  {
    scoped_clock guard(vc);
    sleep_ms(65'000);
    sleep_precise_ms(1);
    EXPECT_EQ(now_ms(), 65'001);
  }
  // Compares addresses after the guard's scope has ended; a clock left installed would dangle once
  // this test returns.
  EXPECT_NE(&current_clock(), static_cast<clock_source*>(&vc));
}

// Four threads add 1000 times 5 ms each, 20,000 in all. An advance that is not atomic would lose
// some additions and end lower.
TEST(VirtualClock, ConcurrentSleepsAllCount) {
  virtual_clock vc(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) vc.sleep_ms(5);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(vc.now_ms(), 4 * 1000 * 5);
}

// A byte that is not part of valid UTF-8 is read as Latin-1 and becomes two bytes: E9 turns into
// C3 A9. The encoded surrogate ED A0 80 has a valid shape but is forbidden in UTF-8, so its three
// bytes are widened one by one.
TEST(DisplayText, KeepsUtf8AndReadsOtherBytesAsLatin1) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ZR1 v1.2", "ZR1 v1.2"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},                // valid UTF-8 kept
      {"Caf\xE9", "Caf\xC3\xA9"},                    // Latin-1 e-acute widened
      {"\xC3", "\xC3\x83"},                          // truncated sequence
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},  // surrogate is not UTF-8
      {"\xF0\x9F\x8E\xA7", "\xF0\x9F\x8E\xA7"},      // 4-byte sequence kept
  };
  for (const auto& c : cases) EXPECT_EQ(to_display_text(c.in), c.out) << c.in;
}

// Folding must ignore the locale: a Latin-1 or UTF-8 byte is never a letter to fold.
TEST(AsciiText, FoldsAndTrimsOnlyAscii) {
  EXPECT_EQ(ascii_lower("HD_03 Caf\xC3\x89 @[Z"), "hd_03 caf\xC3\x89 @[z");
  EXPECT_TRUE(equals_ignoring_ascii_case("Firmware", "fIRMWARE"));
  EXPECT_FALSE(equals_ignoring_ascii_case("Firmware", "Firmwares"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC9", "\xE9"));
  EXPECT_TRUE(starts_with_ignoring_ascii_case("HTTPS://x", "https://"));
  EXPECT_FALSE(starts_with_ignoring_ascii_case("http", "https"));
  EXPECT_EQ(trim_ascii_blanks(" \t\r\n\v\f a b \f\v\n\r\t "), "a b");
  // A0 is the no-break space in Latin-1, but it can also be a byte inside a UTF-8 character, so
  // trimming must leave it alone.
  EXPECT_EQ(trim_ascii_blanks("\xA0x\xA0"), "\xA0x\xA0");
  EXPECT_EQ(trim_ascii_blanks(" \t "), "");
}

// Terminal columns of names as the history table prints them, invalid bytes included.
TEST(DisplayText, WidthCountsColumnsNotBytes) {
  const struct {
    const char* text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"ZR1V2", 5},
      {"\xC3\x9C"
       "BERTALK",
       8},  // Ü, two bytes
      {"U\xCC\x88"
       "BERTALK",
       8},                              // U and a combining diaeresis
      {"\xE2\x82\xAC", 1},              // €, three bytes, one column
      {"\xE3\x83\x98\xE3\x83\xAB", 4},  // two katakana, wide
      {"\xED\x95\x9C", 2},              // a Hangul syllable
      {"\xEF\xBC\xA1", 2},              // fullwidth A
      {"\xF0\x9F\x8E\xA7", 2},          // headphone emoji, four bytes
      {"\xF0\xA0\x80\x80", 2},          // CJK extension B
      {"Caf\xE9", 4},                   // a Latin-1 byte is one
      {"\xC3", 1},                      // cut-short sequence
      {"\xE2\x82", 2},                  // cut-short three-byte sequence: two bytes
      {"\xED\xA0\x80", 3},              // an encoded surrogate is three bytes
      {"\xC0\xAF", 2},                  // overlong
      {"\xFF\xFE", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(display_width(c.text), c.width) << ::testing::PrintToString(c.text);
}

// Product names in any case: the Latin letters a name would use, UTF-8 or Latin-1, never the
// locale; what has no simple lower case stays.
TEST(DisplayText, FoldsLatinLettersForComparison) {
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"ZR1V2", "zr1v2"},
      {"\xC3\x9C"
       "BERTALK",
       "\xC3\xBC"
       "bertalk"},                                                               // Ü
      {"\xC3\x80\xC3\x9E\xC3\x97\xC3\x9F", "\xC3\xA0\xC3\xBE\xC3\x97\xC3\x9F"},  // À Þ, × and ß stay
      {"\xDC"
       "BER",
       "\xC3\xBC"
       "ber"},                                                                   // Latin-1 Ü
      {"\xC4\x80\xC4\xAE\xC4\xAF", "\xC4\x81\xC4\xAF\xC4\xAF"},                  // Ā Į į
      {"\xC4\xB0\xC4\xB1", "\xC4\xB0\xC4\xB1"},                                  // İ ı stay
      {"\xC4\xB2\xC4\xB6\xC4\xB8", "\xC4\xB3\xC4\xB7\xC4\xB8"},                  // Ĳ Ķ, ĸ stays
      {"\xC4\xB9\xC5\x87\xC5\x88\xC5\x89", "\xC4\xBA\xC5\x88\xC5\x88\xC5\x89"},  // Ĺ Ň ň, ŉ stays
      {"\xC5\x8A\xC5\x92\xC5\xA0\xC5\xB6", "\xC5\x8B\xC5\x93\xC5\xA1\xC5\xB7"},  // Ŋ Œ Š Ŷ
      {"\xC5\xB8", "\xC3\xBF"},                                                  // Ÿ
      {"\xC5\xB9\xC5\xBD\xC5\xBE", "\xC5\xBA\xC5\xBE\xC5\xBE"},                  // Ź Ž ž
      {"\xC5\xBF", "s"},                                                         // long s
      {"\xCE\x91\xD0\x90", "\xCE\x91\xD0\x90"},                                  // Greek and Cyrillic stay
      {"\xC3", "\xC3\xA3"},  // an invalid byte is its Latin-1 letter
      {"\xFF", "\xC3\xBF"},
      // The ends of each UTF-8 length come back as they went in.
      {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_case(c.text), c.folded) << ::testing::PrintToString(c.text);

  EXPECT_TRUE(
      equals_ignoring_case("\xC3\xBC"
                           "bertalk",
                           "\xC3\x9C"
                           "BERTALK"));
  EXPECT_TRUE(
      equals_ignoring_case("\xC3\xBC"
                           "bertalk",
                           "\xDC"
                           "BERTALK"));
  EXPECT_TRUE(equals_ignoring_case("zr1", "ZR1"));
  EXPECT_FALSE(equals_ignoring_case("ubertalk",
                                    "\xC3\x9C"
                                    "BERTALK"));
  EXPECT_FALSE(equals_ignoring_case("zr1", "zr1 "));
}

TEST(Log, LinesAndPartialsReachTheInstalledSink) {
  capture_log_sink sink;
  scoped_log_sink guard(sink);
  log_printf("hid read input report timeout(%d:%d)\n", 100, 100);
  log_partial(".");
  EXPECT_EQ(sink.text(), "hid read input report timeout(100:100)\n.");
}

}  // namespace
}  // namespace zr
