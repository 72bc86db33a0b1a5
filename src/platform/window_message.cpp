// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/window_message.hpp"

#include <atomic>
#include <chrono>
#include <unordered_map>

namespace zr {

namespace {
// Carries messages from any thread to registered targets by id, and provides a target that queues
// them for a waiting thread. post_message() finds the target and delivers under the registry's
// lock, and the queue then takes its own, so the locks nest in that order only.
struct registry {
  // Delivery happens under the lock, so unregister_window waits for a delivery in flight and
  // a target is never called after it has unregistered.
  std::mutex mutex;
  std::unordered_map<window_id, message_target*> targets;
  // Counts up from 1 and does not go back after an unregister, so a late post cannot reach a newer
  // window under an old id.
  window_id next = 1;
};

// Never destroyed: a worker that outlives main() may still post during static destruction.
registry& reg() {
  static registry* r = new registry;
  return *r;
}

std::atomic<window_id> g_prompt_window{0};
}  // namespace

window_id register_window(message_target* target) {
  auto& r = reg();
  std::lock_guard lock(r.mutex);
  window_id id = r.next++;
  r.targets.emplace(id, target);
  return id;
}

void unregister_window(window_id id) {
  auto& r = reg();
  std::lock_guard lock(r.mutex);
  r.targets.erase(id);
}

bool is_live_window(window_id id) {
  auto& r = reg();
  std::lock_guard lock(r.mutex);
  return id != 0 && r.targets.count(id) != 0;
}

bool post_message(window_id window, unsigned msg, wparam_t wparam, lparam_t lparam) {
  auto& r = reg();
  std::lock_guard lock(r.mutex);
  auto it = r.targets.find(window);
  if (it == r.targets.end()) return false;
  // The mutex is not recursive: a deliver() that posts, registers or unregisters would deadlock
  // here.
  it->second->deliver(window_message{msg, wparam, lparam});
  return true;
}

// Hands back the previous id, so a caller can restore it.
window_id set_prompt_window(window_id id) { return g_prompt_window.exchange(id); }
window_id prompt_window() { return g_prompt_window.load(); }

// id_ is declared last, so the mutex and the queue exist before another thread can deliver to
// them.
message_queue_window::message_queue_window() : id_(register_window(this)) {}

message_queue_window::~message_queue_window() { unregister_window(id_); }

void message_queue_window::deliver(const window_message& m) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(m);
  }
  cv_.notify_all();
}

std::optional<window_message> message_queue_window::wait(int timeout_ms) {
  std::unique_lock lock(mutex_);
  // The condition is tested before waiting, so a message already queued returns at once even with
  // a time-out of 0.
  if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !queue_.empty(); })) return std::nullopt;
  window_message m = queue_.front();
  queue_.pop_front();
  return m;
}

std::optional<window_message> message_queue_window::try_take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  window_message m = queue_.front();
  queue_.pop_front();
  return m;
}

std::size_t message_queue_window::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace zr
