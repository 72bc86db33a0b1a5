// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/progress.hpp"

namespace zr {

namespace {
// Keeps two independent observer pointers, one atomic and shared by the process, one per thread
// and therefore without a lock. Null is an ordinary value for both, so readers must test the
// pointer.
service_slot<transfer_observer> g_observer{nullptr};
thread_local transfer_observer* t_observer = nullptr;
}  // namespace

transfer_observer* set_transfer_observer(transfer_observer* observer) { return g_observer.set(observer); }
// The slot's fallback is null too, so get() would dereference null here.
transfer_observer* current_transfer_observer() { return g_observer.get_or_null(); }

transfer_observer* set_thread_transfer_observer(transfer_observer* observer) {
  transfer_observer* previous = t_observer;
  t_observer = observer;
  return previous;
}
transfer_observer* current_thread_transfer_observer() { return t_observer; }

}  // namespace zr
