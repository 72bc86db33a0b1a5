// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real transfer progress. The procedures report here beside their diagnostic lines: to the
// front end's process-wide observer (the command line's bars) and to the observer of the
// reporting thread (the update worker's progress events).
#include <cstdint>

#include "platform/service.hpp"

namespace zr {

class transfer_observer {
 public:
  virtual ~transfer_observer() = default;
  // Called from the update worker after each chunk: image (or block) index, bytes sent so far
  // of that image, and its size.
  virtual void on_transfer(int image_index, std::uint64_t sent, std::uint64_t total) = 0;
};

// Null until a front end installs one.
transfer_observer* set_transfer_observer(transfer_observer* observer);
transfer_observer* current_transfer_observer();

using scoped_transfer_observer = scoped_service<transfer_observer, set_transfer_observer>;

// The calling thread's own observer (null by default); returns the previous one.
transfer_observer* set_thread_transfer_observer(transfer_observer* observer);
transfer_observer* current_thread_transfer_observer();

using scoped_thread_transfer_observer = scoped_service<transfer_observer, set_thread_transfer_observer>;

inline void report_transfer(int image_index, std::uint64_t sent, std::uint64_t total) {
  if (auto* o = current_transfer_observer()) o->on_transfer(image_index, sent, total);
  if (auto* o = current_thread_transfer_observer()) o->on_transfer(image_index, sent, total);
}

}  // namespace zr
