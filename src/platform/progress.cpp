// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/progress.hpp"

namespace zr {

namespace {
service_slot<transfer_observer> g_observer{nullptr};
}

transfer_observer* set_transfer_observer(transfer_observer* observer) { return g_observer.set(observer); }
transfer_observer* current_transfer_observer() { return g_observer.get_or_null(); }

}  // namespace zr
