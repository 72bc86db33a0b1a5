// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the workers and the procedures tell the front ends, as one typed event. A front end
// registers a listener; posting to an id that is not (or no longer) registered does nothing, so
// a late result of a lingering worker is dropped safely. Each front end hands the event to its
// interface thread in its own way (the desktop program as a Qt event, the command line and the
// tests through an event_queue).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

#include "procedures/prompt_sink.hpp"

namespace zr {

using window_id = std::uintptr_t;  // a registered listener; 0 = none

// Why a worker gave no result: it ran and failed, or it was never started because a previous
// worker was still alive (busy) or no thread could be made.
enum class failure_reason { failed, busy, not_started };

enum class detect_failure {
  list_not_fetched,  // the firmware version list could not be fetched
  no_device_name,    // the headset gave no usable name
  failed,            // the worker failed unexpectedly
  busy,
  not_started,
  other_updater,  // another updater holds the headset (the desktop program's own refusal)
};

namespace events {

struct startup_check {};  // the main window's first appearance, posted to itself
struct detection_finished {};
struct detection_failed {
  detect_failure reason = detect_failure::failed;
};
// Whole percentages, posted when the integer changes: the real progress of the firmware's
// download (when the server gives its size) and of the procedure's writes over all images.
struct download_progress {
  int percent = 0;
};
struct download_finished {};
struct download_failed {
  failure_reason reason = failure_reason::failed;
};
struct update_progress {
  int percent = 0;
};
struct update_finished {};
struct update_failed {
  failure_reason reason = failure_reason::failed;
  int code = 0;  // the update's status; -15 when it was not started
};
struct device_prompt {
  prompt_button button = prompt_button::phone;
};
struct device_prompt_ended {};
// The language drop-down closed: the picked entry's index, or one of the two closings below.
struct language_picked {
  static constexpr int kClosedElsewhere = -1;
  static constexpr int kClosedOnBox = -2;
  int index = kClosedElsewhere;
};

}  // namespace events

using app_event =
    std::variant<events::startup_check, events::detection_finished, events::detection_failed, events::download_progress,
                 events::download_finished, events::download_failed, events::update_progress, events::update_finished,
                 events::update_failed, events::device_prompt, events::device_prompt_ended, events::language_picked>;

class event_listener {
 public:
  virtual ~event_listener() = default;
  // Called on the posting thread; must only queue the event (never touch a widget).
  virtual void deliver(const app_event& e) = 0;
};

// Registration lasts until unregister_listener; a listener must unregister before it is
// destroyed.
window_id register_listener(event_listener* listener);
void unregister_listener(window_id id);
bool is_live_listener(window_id id);

// Queues the event for the listener. Returns false when it is not registered.
bool post_event(window_id listener, const app_event& e);

// The process-wide listener the procedures' device prompts go to (0 = none). Setting one also
// installs the prompt sink that forwards to it.
window_id set_prompt_listener(window_id id);
window_id prompt_listener();

// Visits an event with one lambda per alternative: std::visit(overloaded{...}, event).
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

// A headless listener: a thread-safe queue, registered for its lifetime.
class event_queue final : public event_listener {
 public:
  event_queue();
  ~event_queue() override;
  event_queue(const event_queue&) = delete;
  event_queue& operator=(const event_queue&) = delete;

  window_id id() const { return id_; }
  void deliver(const app_event& e) override;

  // Takes the oldest event, waiting up to timeout_ms of real time (the workers' virtual time
  // runs independently). Empty on time-out.
  std::optional<app_event> wait(int timeout_ms);
  std::optional<app_event> try_take();
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<app_event> queue_;
  window_id id_ = 0;
};

// Percentages that are posted only when their whole value rises.
class percent_steps {
 public:
  // The new percentage when done/total gives a higher whole percentage than the last one
  // (capped at cap), else empty.
  std::optional<int> advance(std::uint64_t done, std::uint64_t total, int cap = 100);
  int last() const { return last_; }

 private:
  int last_ = -1;
};

}  // namespace zr
