// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controller_port.hpp"

namespace zr::ui {

// Callers get their port through one function-local slot, built with the address of
// default_controller, which device_controller_port.cpp defines; set_controller goes through the
// same slot.
controller_port& default_controller();

namespace {
service_slot<controller_port>& slot() {
  static service_slot<controller_port> s(&default_controller());
  return s;
}
}  // namespace

controller_port& controller() { return slot().get(); }
controller_port* set_controller(controller_port* port) { return slot().set(port); }

}  // namespace zr::ui
