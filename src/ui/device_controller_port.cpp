#include "ui/controller_port.hpp"

namespace zr::ui {

// Until the device controller is wired in, the program runs without a device.
controller_port& default_controller() {
  static null_controller c;
  return c;
}

}  // namespace zr::ui
