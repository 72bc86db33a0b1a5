// SPDX-License-Identifier: GPL-3.0-or-later
// The precise sleeps' deadlines and the platform's fine timers.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/clock.hpp"
#include "platform/fine_timer.hpp"

namespace zr {
namespace {

constexpr std::int64_t kMs = 1'000'000;

// A chain of 1 ms sleeps: what each one gives back of the one before it.
TEST(PreciseSleepChain, GivesBackTheLastOversleepUpToHalfItsLengthOnlyRightAfterIt) {
  struct row {
    const char* name;
    std::int64_t last_deadline, last_wake;  // of the sleep before (none when both are -1)
    std::int64_t now, length;
    std::int64_t deadline;
  };
  const row rows[] = {
      {"the first sleep is a plain one", -1, -1, 10 * kMs, kMs, 11 * kMs},
      {"woke 80 us late, asks again at once", 10 * kMs, 10 * kMs + 80'000, 10 * kMs + 90'000, kMs, 11 * kMs + 10'000},
      {"woke on time", 10 * kMs, 10 * kMs, 10 * kMs + 5'000, kMs, 11 * kMs + 5'000},
      {"woke 3 ms late: half a sleep at most", 10 * kMs, 13 * kMs, 13 * kMs, kMs, 13 * kMs + kMs / 2},
      {"asked a whole sleep after waking: nothing back", 10 * kMs, 10 * kMs + 80'000, 11 * kMs + 80'000, kMs,
       12 * kMs + 80'000},
      {"a longer sleep gives back up to half of its own", 10 * kMs, 14 * kMs, 14 * kMs, 5 * kMs, 16 * kMs + kMs / 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    precise_sleep_chain chain;
    if (r.last_deadline >= 0) chain.woke(r.last_deadline, r.last_wake);
    EXPECT_EQ(chain.deadline(r.now, r.length), r.deadline);
  }
}

// On this thread: raised twice, the second raise finds the fine slack the first set; restored in
// turn, a raise finds the slack of before again.
TEST(SystemTimerPrecision, RaisesToAFineSlackAndRestoresWhatWasThere) {
  timer_precision& system = system_timer_precision();
  const std::int64_t before = system.raise();
  ASSERT_GT(before, 0);
  const std::int64_t fine = system.raise();
  EXPECT_EQ(fine, std::min<std::int64_t>(before, 1000));  // 1 us, or what was finer already
  system.restore(fine);
  system.restore(before);
  const std::int64_t again = system.raise();
  system.restore(again);
  EXPECT_EQ(again, before);
}

// A precise sleep on the steady clock ends at or after its length (the give-back never makes
// the first sleep of a chain shorter).
TEST(SteadyClock, PreciseSleepLastsAtLeastItsLength) {
  steady_clock_source steady;
  const std::int64_t start = monotonic_ns();
  steady.sleep_precise_ms(2);
  EXPECT_GE(monotonic_ns() - start, 2 * kMs);
  const std::int64_t plain = monotonic_ns();
  steady.sleep_ms(1);
  EXPECT_GE(monotonic_ns() - plain, kMs);
}

// A scaled clock's time runs at its factor; a factor that is no speed at all (0 or less) runs
// at real time instead of standing still.
TEST(ScaledClock, RunsAtItsFactorAndAtRealTimeForNoFactor) {
  for (double factor : {0.0, -5.0, 1.0, 10.0}) {
    SCOPED_TRACE(factor);
    steady_clock_source steady;
    scaled_clock scaled(factor);
    const std::int64_t start = scaled.now_ms();
    steady.sleep_ms(4);
    const std::int64_t passed = scaled.now_ms() - start;
    const double expected = factor > 0 ? factor : 1.0;
    EXPECT_GE(passed, static_cast<std::int64_t>(4 * expected) - 1);
  }
}

}  // namespace
}  // namespace zr
