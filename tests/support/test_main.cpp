// Test entry point: the real digest/HTTP/time-zone backends, but no real HID devices — every
// test that talks to a headset installs an emulated bus.
#include <gmock/gmock.h>

#include "platform/hid_backend.hpp"
#include "platform/platform_services.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  zr::install_platform_services();
  static zr::null_hid_backend no_devices;
  zr::set_hid_backend(&no_devices);
  return RUN_ALL_TESTS();
}
