// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fine_timer.hpp"

#include <windows.h>
// Needs the types of <windows.h> before it.
#include <timeapi.h>

#include <chrono>
#include <thread>

namespace zr {

namespace {

// The multimedia timer at 1 ms while a transfer runs: the default tick of 15.6 ms would make
// each 1 ms sleep of the report framing last a tick.
class windows_timer_resolution final : public timer_precision {
 public:
  std::int64_t raise() override { return ::timeBeginPeriod(1) == TIMERR_NOERROR ? 1 : 0; }
  void restore(std::int64_t previous) override {
    if (previous == 1) ::timeEndPeriod(1);
  }
};

}  // namespace

timer_precision& system_timer_precision() {
  static windows_timer_resolution resolution;
  return resolution;
}

std::int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void sleep_until_monotonic_ns(std::int64_t deadline_ns) {
  if (deadline_ns <= 0) return;
  // Sleep() takes whole milliseconds and may wake a tick early or late: sleep the whole
  // milliseconds left, then give the processor away until the deadline.
  for (;;) {
    const std::int64_t left = deadline_ns - monotonic_ns();
    if (left <= 0) return;
    if (left >= 1'000'000) {
      ::Sleep(static_cast<DWORD>(left / 1'000'000));
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace zr
