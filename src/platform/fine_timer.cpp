// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fine_timer.hpp"

namespace zr {

namespace {
// Holds the process-wide timer precision, starting with one that changes nothing, so a
// fine_timer_scope works before any other is installed.
default_timer_precision g_default;
service_slot<timer_precision> g_precision{&g_default};
}  // namespace

timer_precision& current_timer_precision() { return g_precision.get(); }
timer_precision* set_timer_precision(timer_precision* precision) { return g_precision.set(precision); }

}  // namespace zr
