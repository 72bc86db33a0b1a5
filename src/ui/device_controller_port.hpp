// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device controller behind the screens' controller port.
#include <memory>

#include "ui/controller_port.hpp"

namespace zr {
class device_controller;
}

namespace zr::ui {

// A port over a controller of one's own (tests); the program's default port uses the
// process-wide controller. With the lock, the port holds the one-updater lock from detection
// until the update has finished, the detection timed out or home is shown again; another
// holder's lock refuses the detection (kStartOtherUpdater).
std::unique_ptr<controller_port> make_controller_port(device_controller& controller, bool one_updater_lock = false);

// Whether the default port takes that lock: the program does for a real headset, not for the
// demo's (off until set).
void use_one_updater_lock(bool on);

}  // namespace zr::ui
