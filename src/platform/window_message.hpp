// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Workers and procedures report to windows only by posting messages. A window registers a
// target; posting to an id that is not (or no longer) registered does nothing, so a late
// result of a lingering worker is dropped safely.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace zr {

using window_id = std::uintptr_t;  // 0 = no window
using wparam_t = std::intptr_t;
using lparam_t = std::intptr_t;

// Message numbers. 1125 is both the start-up check and the update result: the receiver
// tells them apart.
inline constexpr unsigned UM_STARTUP_CHECK = 1125;
inline constexpr unsigned UM_UPDATE_OK = 1125;
inline constexpr unsigned UM_DOWNLOAD_OK = 1225;
inline constexpr unsigned UM_DOWNLOAD_FAILED = 1226;
inline constexpr unsigned UM_DETECT_DONE = 1324;
inline constexpr unsigned UM_UPDATE_FAILED = 1325;
inline constexpr unsigned UM_DETECT_FAILED = 1326;
inline constexpr unsigned UM_DEVICE_PROMPT = 1424;
inline constexpr unsigned UM_DEVICE_PROMPT_DONE = 1425;
inline constexpr unsigned UM_LANGUAGE_PICKED = 1524;

struct window_message {
  unsigned msg = 0;
  wparam_t wparam = 0;
  lparam_t lparam = 0;
};

class message_target {
 public:
  virtual ~message_target() = default;
  // Called on the posting thread; must only queue the message (never touch a widget).
  virtual void deliver(const window_message& m) = 0;
};

// Registration lasts until unregister_window; a target must unregister before it is destroyed.
window_id register_window(message_target* target);
void unregister_window(window_id id);
bool is_live_window(window_id id);

// Queues the message for the window. Returns false when the window is not registered.
bool post_message(window_id window, unsigned msg, wparam_t wparam, lparam_t lparam);

// The process-wide window that update procedures post UM_DEVICE_PROMPT(_DONE) to (0 = none).
window_id set_prompt_window(window_id id);
window_id prompt_window();

// A headless window: a thread-safe queue, registered for its lifetime.
class message_queue_window final : public message_target {
 public:
  message_queue_window();
  ~message_queue_window() override;
  message_queue_window(const message_queue_window&) = delete;
  message_queue_window& operator=(const message_queue_window&) = delete;

  window_id id() const { return id_; }
  void deliver(const window_message& m) override;

  // Takes the oldest message, waiting up to timeout_ms of real time (the workers' virtual
  // time runs independently). Empty on time-out.
  std::optional<window_message> wait(int timeout_ms);
  std::optional<window_message> try_take();
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<window_message> queue_;
  window_id id_ = 0;
};

}  // namespace zr
