// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every sleep, poll interval and timeout of the core goes through the process-wide clock, so
// tests run device procedures on virtual time and the demo on scaled time.
#include <atomic>
#include <cstdint>

#include "platform/service.hpp"

namespace zr {

class clock_source {
 public:
  virtual ~clock_source() = default;
  // Milliseconds on a monotonic time line; only differences are meaningful.
  virtual std::int64_t now_ms() = 0;
  // Blocks the calling thread for n ms of this clock's time (n <= 0 returns at once).
  virtual void sleep_ms(std::int64_t n) = 0;
  // The report framing's 1 ms poll sleep (the transfer holds a fine_timer_scope around it).
  // Defaults to sleep_ms.
  virtual void sleep_precise_ms(std::int64_t n) { sleep_ms(n); }
};

// A thread's precise sleeps end at deadlines, and each gives back what the one just before it
// overslept (the wake-up's latency), up to half its own length: a transfer's thousands of 1 ms
// sleeps then take 1 ms each on average, where each alone takes 1 ms and the wake-up.
class precise_sleep_chain {
 public:
  // The deadline of a sleep of length_ns asked for at now_ns (all on the same time line).
  std::int64_t deadline(std::int64_t now_ns, std::int64_t length_ns) const;
  // The sleep with that deadline returned at wake_ns.
  void woke(std::int64_t deadline_ns, std::int64_t wake_ns) {
    last_deadline_ns_ = deadline_ns;
    last_wake_ns_ = wake_ns;
    started_ = true;
  }

 private:
  std::int64_t last_deadline_ns_ = 0;
  std::int64_t last_wake_ns_ = 0;
  bool started_ = false;
};

// Real monotonic time; sleeps end at deadlines on it.
class steady_clock_source final : public clock_source {
 public:
  std::int64_t now_ms() override;
  void sleep_ms(std::int64_t n) override;
  void sleep_precise_ms(std::int64_t n) override;
};

// Time advances only when someone sleeps: a sleep returns at once. Thread-safe.
class virtual_clock final : public clock_source {
 public:
  explicit virtual_clock(std::int64_t start_ms = 1'000'000) : now_(start_ms) {}
  std::int64_t now_ms() override { return now_.load(); }
  void sleep_ms(std::int64_t n) override {
    if (n > 0) now_.fetch_add(n);
  }
  void advance(std::int64_t n) { sleep_ms(n); }

 private:
  std::atomic<std::int64_t> now_;
};

// Real time divided by a factor: a 65 s restart wait takes 65/factor s, for the demo.
class scaled_clock final : public clock_source {
 public:
  explicit scaled_clock(double factor);
  std::int64_t now_ms() override;
  void sleep_ms(std::int64_t n) override;
  void sleep_precise_ms(std::int64_t n) override;

 private:
  double factor_;
  std::int64_t origin_real_ns_;
};

// The process-wide clock (a steady clock until someone installs another). The setter returns
// the previous clock; the caller keeps ownership of what it installs.
clock_source& current_clock();
clock_source* set_clock(clock_source* clock);

inline std::int64_t now_ms() { return current_clock().now_ms(); }
inline void sleep_ms(std::int64_t n) { current_clock().sleep_ms(n); }
inline void sleep_precise_ms(std::int64_t n) { current_clock().sleep_precise_ms(n); }

using scoped_clock = scoped_service<clock_source, set_clock>;

}  // namespace zr
