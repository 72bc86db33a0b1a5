// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fine_timer.hpp"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace zr {

namespace {

// Small enough to be lost in the wake-up's own latency; 0 would mean "the default" to prctl.
constexpr unsigned long kFineSlackNs = 1000;

// Timer slack belongs to the calling thread, so raise and restore must run on the same one.
class linux_timer_slack final : public timer_precision {
 public:
  // Returns the slack to hand back to restore, or -1 if it cannot be read; one already at 1000 ns
  // or less stays.
  std::int64_t raise() override {
    const int previous = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (previous < 0) return -1;
    if (static_cast<unsigned long>(previous) > kFineSlackNs) prctl(PR_SET_TIMERSLACK, kFineSlackNs, 0, 0, 0);
    return previous;
  }
  void restore(std::int64_t previous) override {
    // Skips the -1 of a failed raise.
    if (previous > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previous), 0, 0, 0);
  }
};

}  // namespace

timer_precision& system_timer_precision() {
  static linux_timer_slack slack;
  return slack;
}

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until_monotonic_ns(std::int64_t deadline_ns) {
  if (deadline_ns <= 0) return;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline_ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(deadline_ns % 1'000'000'000);
  // The deadline is absolute, so a sleep interrupted by a signal restarts with the same ts and
  // ends no later for it.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace zr
