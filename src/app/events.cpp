// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/events.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <unordered_map>

namespace zr {

namespace {
struct registry {
  // Delivery happens under the lock, so unregister_listener waits for a delivery in flight and
  // a listener is never called after it has unregistered.
  std::mutex mutex;
  std::unordered_map<window_id, event_listener*> listeners;
  window_id next = 1;
};

// Never destroyed: a worker that outlives main() may still post during static destruction.
registry& reg() {
  static auto* r = new registry;
  return *r;
}

std::atomic<window_id> g_prompt_listener{0};

// The procedures' prompts, posted to whichever listener is the prompt listener at the time.
class prompt_forwarder final : public prompt_sink {
 public:
  void prompt_shown(prompt_button button) override {
    if (window_id w = prompt_listener()) post_event(w, events::device_prompt{button});
  }
  void prompt_ended() override {
    if (window_id w = prompt_listener()) post_event(w, events::device_prompt_ended{});
  }
};
}  // namespace

window_id register_listener(event_listener* listener) {
  auto& r = reg();
  std::lock_guard lock(r.mutex);
  window_id id = r.next++;
  r.listeners.emplace(id, listener);
  return id;
}

void unregister_listener(window_id id) {
  auto& r = reg();
  std::lock_guard lock(r.mutex);
  r.listeners.erase(id);
}

bool is_live_listener(window_id id) {
  auto& r = reg();
  std::lock_guard lock(r.mutex);
  return id != 0 && r.listeners.count(id) != 0;
}

bool post_event(window_id listener, const app_event& e) {
  auto& r = reg();
  std::lock_guard lock(r.mutex);
  auto it = r.listeners.find(listener);
  if (it == r.listeners.end()) return false;
  it->second->deliver(e);
  return true;
}

window_id set_prompt_listener(window_id id) {
  // Never destroyed, like the registry: a lingering procedure may prompt at any time.
  static auto* forwarder = new prompt_forwarder;
  if (id != 0 && current_prompt_sink() != forwarder) set_prompt_sink(forwarder);
  return g_prompt_listener.exchange(id);
}

window_id prompt_listener() { return g_prompt_listener.load(); }

event_queue::event_queue() : id_(register_listener(this)) {}

event_queue::~event_queue() { unregister_listener(id_); }

void event_queue::deliver(const app_event& e) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(e);
  }
  cv_.notify_all();
}

std::optional<app_event> event_queue::wait(int timeout_ms) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !queue_.empty(); })) return std::nullopt;
  app_event e = queue_.front();
  queue_.pop_front();
  return e;
}

std::optional<app_event> event_queue::try_take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  app_event e = queue_.front();
  queue_.pop_front();
  return e;
}

std::size_t event_queue::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::optional<int> percent_steps::advance(std::uint64_t done, std::uint64_t total, int cap) {
  if (total == 0) return std::nullopt;
  // Firmware sizes stay far below 2^57, so the product cannot overflow.
  const std::uint64_t whole = std::min<std::uint64_t>(done, total) * 100u / total;
  const int percent = std::min(static_cast<int>(whole), cap);
  if (percent <= last_) return std::nullopt;
  last_ = percent;
  return percent;
}

}  // namespace zr
