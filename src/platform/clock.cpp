// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock.hpp"

#include <algorithm>

#include "platform/fine_timer.hpp"

namespace zr {

namespace {
// Implements the real and the scaled clock on top of the monotonic nanosecond timer, and holds the
// process-wide clock, which starts as the steady one. Both clocks turn milliseconds into a real
// length and share two sleep helpers; the precise helper asks the thread's chain for a deadline,
// sleeps until it, then reports the wake-up time for the next call.
constexpr std::int64_t kNsPerMs = 1'000'000;

steady_clock_source g_steady;
service_slot<clock_source> g_clock{&g_steady};

// One chain per thread, so one thread's late wake-up never shortens another's sleep and no lock is
// needed.
thread_local precise_sleep_chain t_precise;

void sleep_real_ns(std::int64_t length_ns) {
  if (length_ns > 0) sleep_until_monotonic_ns(monotonic_ns() + length_ns);
}

void sleep_precise_real_ns(std::int64_t length_ns) {
  if (length_ns <= 0) return;
  const std::int64_t deadline = t_precise.deadline(monotonic_ns(), length_ns);
  sleep_until_monotonic_ns(deadline);
  t_precise.woke(deadline, monotonic_ns());
}
}  // namespace

std::int64_t precise_sleep_chain::deadline(std::int64_t now_ns, std::int64_t length_ns) const {
  // Only a sleep that follows the last one closely (a poll loop, a transfer's chunks) gives
  // anything back; after a pause it is a plain sleep again.
  std::int64_t back = 0;
  // For 1,000,000 ns sleeps: a deadline of 10,000,000 met at 10,100,000 and a new request at
  // 10,150,000 give back 100,000, so the next deadline is 11,050,000.
  if (started_ && now_ns >= last_wake_ns_ && now_ns - last_wake_ns_ < length_ns)
    back = std::clamp(last_wake_ns_ - last_deadline_ns_, std::int64_t{0}, length_ns / 2);
  return now_ns + length_ns - back;
}

std::int64_t steady_clock_source::now_ms() { return monotonic_ns() / kNsPerMs; }

void steady_clock_source::sleep_ms(std::int64_t n) { sleep_real_ns(n * kNsPerMs); }

void steady_clock_source::sleep_precise_ms(std::int64_t n) { sleep_precise_real_ns(n * kNsPerMs); }

// A factor that is not positive becomes 1.0, which keeps the divisions in the sleeps valid.
scaled_clock::scaled_clock(double factor) : factor_(factor > 0 ? factor : 1.0), origin_real_ns_(monotonic_ns()) {}

std::int64_t scaled_clock::now_ms() {
  return static_cast<std::int64_t>(static_cast<double>(monotonic_ns() - origin_real_ns_) * factor_ /
                                   static_cast<double>(kNsPerMs));
}

void scaled_clock::sleep_ms(std::int64_t n) {
  sleep_real_ns(static_cast<std::int64_t>(static_cast<double>(n) * static_cast<double>(kNsPerMs) / factor_));
}

void scaled_clock::sleep_precise_ms(std::int64_t n) {
  sleep_precise_real_ns(static_cast<std::int64_t>(static_cast<double>(n) * static_cast<double>(kNsPerMs) / factor_));
}

clock_source& current_clock() { return g_clock.get(); }
clock_source* set_clock(clock_source* clock) { return g_clock.set(clock); }

}  // namespace zr
