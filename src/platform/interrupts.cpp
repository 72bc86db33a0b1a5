// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/interrupts.hpp"

namespace zr {

// The names the messages use on every system (Windows' console events map to the same three).
const char* interrupt_name(interrupt_kind kind) {
  switch (kind) {
    case interrupt_kind::interrupt: return "SIGINT";
    case interrupt_kind::terminate: return "SIGTERM";
    case interrupt_kind::hang_up: return "SIGHUP";
    case interrupt_kind::none: break;
  }
  return "";
}

}  // namespace zr
