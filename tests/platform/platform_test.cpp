/*
 * Checks small platform helpers: the replaceable clock, text conversion and folding, the log sink
 * and the window message queue. A guard installs a test clock or sink for its scope, and the free
 * functions such as now_ms() and log_printf() then reach that object. The object must therefore be
 * declared before its guard and outlive it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "platform/window_message.hpp"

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

TEST(Log, LinesAndPartialsReachTheInstalledSink) {
  capture_log_sink sink;
  scoped_log_sink guard(sink);
  log_printf("hid read input report timeout(%d:%d)\n", 100, 100);
  log_partial(".");
  EXPECT_EQ(sink.text(), "hid read input report timeout(100:100)\n.");
}

TEST(WindowMessages, PostReachesOnlyRegisteredWindows) {
  window_id gone;
  {
    message_queue_window w;
    // The id is kept beyond the window's life to show that posting to a closed window returns
    // false.
    gone = w.id();
    EXPECT_TRUE(post_message(w.id(), UM_DETECT_DONE, 1, 0));
    auto m = w.wait(1000);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, UM_DETECT_DONE);
    EXPECT_EQ(m->wparam, 1);
  }
  EXPECT_FALSE(is_live_window(gone));
  EXPECT_FALSE(post_message(gone, UM_DETECT_DONE, 1, 0));
  EXPECT_FALSE(post_message(0, UM_DETECT_DONE, 1, 0));
}

}  // namespace
}  // namespace zr
