/*
 * Supplies the process-wide clock, real steady time until set_clock() installs another, and the
 * clocks built on real time; both measure through real_ms().
 */
#include "platform/clock.hpp"

#include <chrono>
#include <thread>

namespace zr {

namespace {
std::int64_t real_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

steady_clock_source g_steady;
service_slot<clock_source> g_clock{&g_steady};
}  // namespace

std::int64_t steady_clock_source::now_ms() { return real_ms(); }

void steady_clock_source::sleep_ms(std::int64_t n) {
  if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(n));
}

// Linux timers already resolve well below 1 ms; nothing to raise around the sleep.
void steady_clock_source::sleep_precise_ms(std::int64_t n) { sleep_ms(n); }

scaled_clock::scaled_clock(double factor) : factor_(factor > 0 ? factor : 1.0), origin_real_ms_(real_ms()) {}

// At factor 10, 500 real ms since construction read as 5000.
std::int64_t scaled_clock::now_ms() {
  return static_cast<std::int64_t>(static_cast<double>(real_ms() - origin_real_ms_) * factor_);
}

void scaled_clock::sleep_ms(std::int64_t n) {
  if (n <= 0) return;
  // Microseconds keep short sleeps alive: 1 ms at factor 10 is 100 us, which whole milliseconds
  // would cut to 0.
  auto real = std::chrono::microseconds(static_cast<std::int64_t>(static_cast<double>(n) * 1000.0 / factor_));
  std::this_thread::sleep_for(real);
}

clock_source& current_clock() { return g_clock.get(); }
clock_source* set_clock(clock_source* clock) { return g_clock.set(clock); }

}  // namespace zr
