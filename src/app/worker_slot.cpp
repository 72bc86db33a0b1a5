// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/worker_slot.hpp"

#include <chrono>
#include <system_error>

namespace zr::app {

worker_slot::~worker_slot() { join(); }

bool worker_slot::start(std::function<void()> body) {
  // An ended thread still fills the slot until join_for or join has collected it.
  if (thread_.joinable()) return false;
  auto st = std::make_shared<state>();
  try {
    thread_ = std::thread([st, body = std::move(body)] {
      {
        std::unique_lock lock(st->mutex);
        st->cv.wait(lock, [&] { return st->released; });
      }
      try {
        body();
      } catch (...) {
      }
      {
        std::lock_guard lock(st->mutex);
        st->ended = true;
      }
      st->cv.notify_all();
    });
  } catch (const std::system_error&) {
    return false;
  }
  state_ = st;
  {
    std::lock_guard lock(st->mutex);
    st->released = true;
  }
  st->cv.notify_all();
  return true;
}

bool worker_slot::join_for(int limit_ms) {
  if (!thread_.joinable()) return true;
  {
    std::unique_lock lock(state_->mutex);
    // A negative limit counts as 0 and only polls.
    if (!state_->cv.wait_for(lock, std::chrono::milliseconds(limit_ms < 0 ? 0 : limit_ms),
                             [&] { return state_->ended; }))
      return false;
  }
  // The body has returned; only the thread's last instructions remain.
  thread_.join();
  state_.reset();
  return true;
}

void worker_slot::join() {
  if (thread_.joinable()) thread_.join();
  state_.reset();
}

}  // namespace zr::app
