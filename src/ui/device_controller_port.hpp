#pragma once
// The device controller behind the screens' controller port.
#include <memory>

#include "ui/controller_port.hpp"

namespace zr {
class DeviceController;
}

namespace zr::ui {

// A port over a controller of one's own (tests); the program's default port uses the
// process-wide controller.
std::unique_ptr<controller_port> make_controller_port(DeviceController& controller);

}  // namespace zr::ui
