// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Process-wide services (HID backend, clock, log sinks, digests, ...) share one mechanism: an
// atomic pointer with a fallback, a setter that returns the previous value, and an RAII guard
// for tests. The installer keeps ownership of what it installs.
#include <atomic>

namespace zr {

template <class T>
class service_slot {
 public:
  explicit service_slot(T* fallback) : fallback_(fallback) {}
  T& get() const {
    T* p = current_.load(std::memory_order_acquire);
    return p ? *p : *fallback_;
  }
  T* get_or_null() const { return current_.load(std::memory_order_acquire); }
  T* set(T* p) { return current_.exchange(p, std::memory_order_acq_rel); }

 private:
  std::atomic<T*> current_{nullptr};
  T* fallback_;
};

// Restores the previous value of a setter `T* (*)(T*)` when it goes out of scope.
template <class T, T* (*Set)(T*)>
class scoped_service {
 public:
  explicit scoped_service(T& value) : previous_(Set(&value)) {}
  ~scoped_service() { Set(previous_); }
  scoped_service(const scoped_service&) = delete;
  scoped_service& operator=(const scoped_service&) = delete;

 private:
  T* previous_;
};

}  // namespace zr
