// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One updater at a time: the lock a program holds while it works on a headset, so that two
// programs never interleave their commands to it. It is taken without waiting and let go when
// its holder is released or destroyed; the system lets it go when the process ends, also when
// it crashes or is killed, so a lock is never left behind.
#include <cstdint>
#include <filesystem>
#include <string>

namespace zr {

class instance_lock {
 public:
  enum class result {
    taken,   // held now (also when this holder held it already)
    busy,    // another holder has it
    failed,  // the lock's file cannot be used; `error` says why
  };

  instance_lock() = default;
  ~instance_lock();
  instance_lock(instance_lock&& other) noexcept;
  instance_lock& operator=(instance_lock&& other) noexcept;
  instance_lock(const instance_lock&) = delete;
  instance_lock& operator=(const instance_lock&) = delete;

  // The updater's lock (instance_lock_path()).
  result try_take(std::string& error);
  // The lock of another file (tests).
  result try_take_at(const std::filesystem::path& file, std::string& error);
  bool held() const { return handle_ != kNone; }
  void release();

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // the system's handle of the open lock file
};

// $XDG_RUNTIME_DIR/zr-updater.lock when that names an absolute folder that exists; otherwise
// zr-updater-<uid>.lock in the system's shared temporary folder.
std::filesystem::path instance_lock_path();

}  // namespace zr
