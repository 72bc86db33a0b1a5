// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A controller-owned worker thread. std::thread has no timed join, so the thread signals its
// end and a join waits for that signal with a limit. A thread that has not ended stays in its
// slot; a joinable std::thread is never destroyed.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zr::app {

class worker_slot {
 public:
  worker_slot() = default;
  ~worker_slot();
  worker_slot(const worker_slot&) = delete;
  worker_slot& operator=(const worker_slot&) = delete;

  // Runs body on a new thread. The slot holds the thread before the body starts, as a thread
  // created suspended would be. Returns false when no thread could be created (the slot stays
  // empty). The body must not throw; anything it throws is swallowed at the thread's top.
  bool start(std::function<void()> body);

  // Waits up to limit_ms of real time for the thread to end. An ended thread is joined and the
  // slot emptied. Returns true when the slot is empty afterwards.
  bool join_for(int limit_ms);

  // Waits without a limit (process exit).
  void join();

  bool occupied() const { return thread_.joinable(); }

 private:
  struct state {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;  // the slot holds the thread; the body may run
    bool ended = false;
  };
  std::thread thread_;
  std::shared_ptr<state> state_;
};

}  // namespace zr::app
