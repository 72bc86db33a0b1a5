// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry point: the real digest/HTTP/time-zone backends, but no real HID devices — every
// test that talks to a headset installs an emulated bus. The update history goes to a folder
// of the run's own (inherited by the programs the tests start), never the user's, and so does
// the one-updater lock.
#include <gmock/gmock.h>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/hid_backend.hpp"
#include "platform/platform_services.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  const std::filesystem::path state =
      std::filesystem::temp_directory_path() / ("zr-test-state-" + std::to_string(std::random_device()()));
  // Before any thread starts.
  zr::set_environment_variable("XDG_STATE_HOME", state.string());
  // Windows keeps the history under LOCALAPPDATA: the tests' own, never the user's, which the
  // programs that the command-line cases start write to.
  zr::set_environment_variable("LOCALAPPDATA", state.string());
  // The one-updater lock too: tests that run at once, and the programs they start, never meet
  // each other's, nor a user's updater.
  const std::filesystem::path runtime = state / "run";
  std::error_code made;
  std::filesystem::create_directories(runtime, made);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, made);
  zr::set_environment_variable("XDG_RUNTIME_DIR", runtime.string());
  zr::install_platform_services();
  static zr::null_hid_backend no_devices;
  zr::set_hid_backend(&no_devices);
  int status = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(state, ec);
  return status;
}
