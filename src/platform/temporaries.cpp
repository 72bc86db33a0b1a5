// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/temporaries.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

namespace zr {

namespace {

// Keeps the paths to remove at a forced end in one list for the process; adding, forgetting and
// removing all hold its mutex.
struct registry {
  std::mutex mutex;
  std::vector<std::string> paths;
};

registry& temporaries() {
  static registry* r = new registry;  // outlives static destruction: an ending thread may still ask
  return *r;
}

}  // namespace

void remove_on_forced_end(const std::string& path) {
  registry& r = temporaries();
  std::lock_guard lock(r.mutex);
  r.paths.push_back(path);
}

void forget_temporary(const std::string& path) {
  registry& r = temporaries();
  std::lock_guard lock(r.mutex);
  // Matches the exact text given at registration and drops every equal entry; an unknown path
  // changes nothing.
  r.paths.erase(std::remove(r.paths.begin(), r.paths.end(), path), r.paths.end());
}

void remove_registered_temporaries() {
  registry& r = temporaries();
  std::lock_guard lock(r.mutex);
  for (const auto& path : r.paths) {
    // Errors go here instead of being thrown, so one path that cannot be removed does not keep the
    // rest from their turn.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  r.paths.clear();
}

}  // namespace zr
