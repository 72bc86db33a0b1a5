// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/bus.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/clock.hpp"

namespace zr::emu {

namespace {
// A silent device is waited on in steps, so that events scheduled meanwhile (an answer, a
// re-plug) are seen on a real clock too.
constexpr std::int64_t kReadStepMs = 50;
}  // namespace

struct emulated_bus::impl {
  struct slot {
    std::shared_ptr<emulated_device> device;
    bool plugged = false;
    std::uint64_t connection = 0;  // bumped by every plug
    std::string next_port;         // taken by the next plug when set
  };
  // The raw pointer stays valid because slots are never removed, only marked unplugged, and the
  // slot shares ownership of the device.
  struct open_handle {
    emulated_device* device;
    std::uint64_t connection;
  };
  struct event {
    std::int64_t at;
    std::uint64_t seq;
    std::function<void()> fn;
  };

  mutable std::recursive_mutex mutex;
  std::vector<slot> slots;  // in the order of first plugging: the enumeration order
  std::multimap<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> events;
  std::uint64_t next_seq = 0;
  std::unordered_map<hid_handle, open_handle> handles;
  std::uintptr_t next_handle = 1;
  int next_path = 0;
  int next_port = 1;
  bool running_events = false;

  slot* find(const emulated_device* d) {
    for (slot& s : slots)
      if (s.device.get() == d) return &s;
    return nullptr;
  }

  // Events run in time order; one that schedules another due at once runs it in the same pass.
  void run_due() {
    // An event that calls the bus gets here again through that call. The nested call returns at
    // once and leaves further due events to the outer loop, so one event finishes before the next
    // begins.
    if (running_events) return;
    running_events = true;
    const std::int64_t now = zr::now_ms();
    while (!events.empty() && events.begin()->first.first <= now) {
      // Taken out of the queue before it is called, since the function may itself add events or
      // clear the queue through unplug_all.
      auto fn = std::move(events.begin()->second);
      events.erase(events.begin());
      fn();
    }
    running_events = false;
  }

  void plug(const std::shared_ptr<emulated_device>& d, emulated_bus* bus) {
    slot* s = find(d.get());
    if (!s) {
      if (d->path_.empty()) d->path_ = "/dev/emulated/hidraw" + std::to_string(next_path++);
      if (d->port_.empty()) d->port_ = "emu-" + std::to_string(next_port++);
      slots.push_back(slot{d, false, 0, {}});
      s = &slots.back();
    }
    if (s->plugged) return;
    if (!s->next_port.empty()) d->port_ = std::exchange(s->next_port, {});
    d->bus_ = bus;
    d->reset_link();
    s->plugged = true;
    ++s->connection;
  }

  void unplug(emulated_device* d) {
    slot* s = find(d);
    if (!s || !s->plugged) return;
    // The host's handles of this connection die with it; the device notes that it left under them.
    for (const auto& [h, open] : handles)
      if (open.device == d && open.connection == s->connection) {
        ++d->drops_while_held_;
        break;
      }
    s->plugged = false;
    d->reset_link();
  }

  // The device behind a handle while its connection lasts; null when the device is gone.
  emulated_device* live(hid_handle h, int& error) {
    // Due events come first, so an unplug whose time has arrived already fails this call.
    run_due();
    auto it = handles.find(h);
    if (it == handles.end()) {
      error = kHidError;
      return nullptr;
    }
    slot* s = find(it->second.device);
    // Checking plugged alone would revive old handles after a re-plug. A handle opened on
    // connection 1 stays gone when the device returns as connection 2; the host has to open a new
    // one.
    if (!s || !s->plugged || s->connection != it->second.connection) {
      error = kHidGone;
      return nullptr;
    }
    return it->second.device;
  }

  std::int64_t next_event_at() const { return events.empty() ? INT64_MAX : events.begin()->first.first; }
};

emulated_bus::emulated_bus() : impl_(std::make_unique<impl>()) {}

emulated_bus::~emulated_bus() {
  // Devices are shared and may outlive the bus, so their back pointers are cleared here.
  for (impl::slot& s : impl_->slots) s.device->bus_ = nullptr;
}

void emulated_bus::plug(const std::shared_ptr<emulated_device>& device) {
  if (!device) return;
  std::lock_guard lock(impl_->mutex);
  impl_->run_due();
  impl_->plug(device, this);
}

void emulated_bus::plug_at(const std::shared_ptr<emulated_device>& device, std::int64_t at_ms) {
  if (!device) return;
  // Runs later from run_due, whose caller already holds the lock, so it uses the inner plug
  // directly. A time in the past takes effect at the next call that runs events.
  schedule(at_ms, [this, device] { impl_->plug(device, this); });
}

void emulated_bus::unplug(emulated_device* device) {
  std::lock_guard lock(impl_->mutex);
  impl_->unplug(device);
}

void emulated_bus::unplug_all() {
  std::lock_guard lock(impl_->mutex);
  impl_->events.clear();
  for (impl::slot& s : impl_->slots) impl_->unplug(s.device.get());
}

void emulated_bus::replug_after(emulated_device* device, std::int64_t delay_ms) {
  std::lock_guard lock(impl_->mutex);
  impl::slot* s = impl_->find(device);
  if (!s) return;
  std::shared_ptr<emulated_device> keep = s->device;
  impl_->unplug(device);
  // A negative delay counts as zero. With the clock at 1000 and a delay of 200, the device returns
  // at 1200 under a new connection number.
  schedule(zr::now_ms() + std::max<std::int64_t>(delay_ms, 0), [this, keep] { impl_->plug(keep, this); });
}

void emulated_bus::next_plug_on(emulated_device* device, std::string port) {
  std::lock_guard lock(impl_->mutex);
  if (impl::slot* s = impl_->find(device)) s->next_port = std::move(port);
}

void emulated_bus::schedule(std::int64_t at_ms, std::function<void()> fn) {
  if (!fn) return;
  std::lock_guard lock(impl_->mutex);
  impl_->events.emplace(std::make_pair(at_ms, impl_->next_seq++), std::move(fn));
}

bool emulated_bus::is_plugged(const emulated_device* device) const {
  std::lock_guard lock(impl_->mutex);
  const impl::slot* s = impl_->find(device);
  return s && s->plugged;
}

std::vector<hid_interface_info> emulated_bus::enumerate(std::uint16_t vendor_id, std::uint16_t product_id) {
  std::lock_guard lock(impl_->mutex);
  impl_->run_due();
  std::vector<hid_interface_info> out;
  for (const impl::slot& s : impl_->slots) {
    const emulated_device& d = *s.device;
    if (!s.plugged || d.vendor_id() != vendor_id) continue;
    if (product_id != 0 && d.product_id() != product_id) continue;
    for (const collection& c : d.collections())
      out.push_back({d.path(), d.vendor_id(), d.product_id(), c.usage_page, c.usage, d.port()});
  }
  return out;
}

hid_handle emulated_bus::open(const std::string& path) {
  std::lock_guard lock(impl_->mutex);
  impl_->run_due();
  for (const impl::slot& s : impl_->slots) {
    if (!s.plugged || s.device->path() != path) continue;
    // Handle values are tokens, never dereferenced.
    auto h = reinterpret_cast<hid_handle>(impl_->next_handle++ << 4);  // NOLINT(performance-no-int-to-ptr)
    impl_->handles[h] = impl::open_handle{s.device.get(), s.connection};
    return h;
  }
  return nullptr;
}

void emulated_bus::close(hid_handle h) {
  if (!h) return;
  std::lock_guard lock(impl_->mutex);
  impl_->handles.erase(h);
}

int emulated_bus::write(hid_handle h, const std::uint8_t* data, std::size_t len) {
  std::lock_guard lock(impl_->mutex);
  int error = 0;
  emulated_device* d = impl_->live(h, error);
  if (!d) return error;
  if (!data) return kHidError;
  d->host_write(data, len);
  return static_cast<int>(len);
}

int emulated_bus::read(hid_handle h, std::uint8_t* buf, std::size_t len, int timeout_ms) {
  std::unique_lock lock(impl_->mutex);
  // A negative timeout waits without limit, while zero makes a single attempt.
  const std::int64_t deadline = timeout_ms < 0 ? INT64_MAX : zr::now_ms() + timeout_ms;
  for (;;) {
    int error = 0;
    emulated_device* d = impl_->live(h, error);
    if (!d) return error;
    if (!buf) return kHidError;
    if (int n = d->host_read(buf, len); n > 0) return n;
    const std::int64_t now = zr::now_ms();
    // With no events, a timeout of 120 starting at 1000 wakes at about 1050, 1100 and 1120, then
    // returns 0.
    if (now >= deadline) return 0;
    // Nothing queued: let the clock run to the deadline or the next event, whichever is first.
    const std::int64_t wake = std::min({deadline, impl_->next_event_at(), now + kReadStepMs});
    // Other threads can write, plug or unplug during the sleep, so the loop looks the handle up
    // afresh afterwards instead of keeping the device pointer.
    lock.unlock();
    // An event may have come due since the check above, making the difference zero or negative; at
    // least 1 ms is slept all the same.
    zr::sleep_ms(std::max<std::int64_t>(wake - now, 1));
    lock.lock();
  }
}

int emulated_bus::set_output_report(hid_handle h, const std::uint8_t* data, std::size_t len) {
  std::lock_guard lock(impl_->mutex);
  int error = 0;
  emulated_device* d = impl_->live(h, error);
  if (!d) return error;
  if (!data) return kHidError;
  d->host_output_report(data, len);
  return static_cast<int>(len);
}

int emulated_bus::get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) {
  std::lock_guard lock(impl_->mutex);
  int error = 0;
  emulated_device* d = impl_->live(h, error);
  if (!d) return error;
  if (!buf || len == 0) return kHidError;
  return d->host_input_report(buf, len);
}

int emulated_bus::take_queued_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) {
  std::lock_guard lock(impl_->mutex);
  int error = 0;
  emulated_device* d = impl_->live(h, error);
  if (!d) return error;
  if (!buf || len == 0) return kHidError;
  return d->host_queued_input_report(buf, len);
}

void emulated_bus::flush_input(hid_handle h) {
  std::lock_guard lock(impl_->mutex);
  int error = 0;
  if (emulated_device* d = impl_->live(h, error)) d->host_flush();
}

// Handles of unplugged devices still count until they are closed.
int emulated_bus::open_handles() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(impl_->handles.size());
}

}  // namespace zr::emu
