// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/instance_lock.hpp"

#include <utility>

// The holder's life is the same on every system; taking and letting go are the system's.
namespace zr {

instance_lock::~instance_lock() { release(); }

instance_lock::instance_lock(instance_lock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

instance_lock& instance_lock::operator=(instance_lock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

instance_lock::result instance_lock::try_take(std::string& error) { return try_take_at(instance_lock_path(), error); }

}  // namespace zr
