// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report framing's 1 ms sleeps need a finer system timer than the default: the multimedia
// timer resolution on Windows, a small timer slack on Linux (whose default of 50 us, with the
// wake-up, makes each 1 ms sleep take about 1.1 ms). A transfer holds a fine_timer_scope on its
// thread for as long as it runs.
#include <cstdint>

#include "platform/service.hpp"

namespace zr {

class timer_precision {
 public:
  virtual ~timer_precision() = default;
  // Makes the calling thread's timers fine; returns what restore() needs to undo that.
  virtual std::int64_t raise() = 0;
  // Called on the same thread with what the matching raise() returned.
  virtual void restore(std::int64_t previous) = 0;
};

// Leaves the timers as they are: the fallback until the platform installs its own.
class default_timer_precision final : public timer_precision {
 public:
  std::int64_t raise() override { return 0; }
  void restore(std::int64_t) override {}
};

// The platform's: on Linux the calling thread's timer slack, 1 us while raised.
timer_precision& system_timer_precision();

timer_precision& current_timer_precision();
timer_precision* set_timer_precision(timer_precision* precision);

using scoped_timer_precision = scoped_service<timer_precision, set_timer_precision>;

// Fine timers on this thread from construction to destruction; scopes nest.
class fine_timer_scope {
 public:
  fine_timer_scope() : owner_(current_timer_precision()), previous_(owner_.raise()) {}
  ~fine_timer_scope() { owner_.restore(previous_); }
  fine_timer_scope(const fine_timer_scope&) = delete;
  fine_timer_scope& operator=(const fine_timer_scope&) = delete;

 private:
  timer_precision& owner_;  // the one raised is the one restored, even if another is installed meanwhile
  std::int64_t previous_;
};

// The system's monotonic time in nanoseconds (the steady clock's time line), and a sleep until
// a point on it: a wake-up that comes early (a signal) sleeps again to the same point, so the
// error of an interrupted sleep does not add up.
std::int64_t monotonic_ns();
void sleep_until_monotonic_ns(std::int64_t deadline_ns);

}  // namespace zr
