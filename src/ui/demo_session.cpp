// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/demo_session.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include "app/device_controller.hpp"
#include "emulator/demo/demo.hpp"
#include "ui/app.hpp"

namespace zr::ui {

// Starts the emulated environment and builds a session whose callbacks work on it. A failed start
// returns early with ok false, before the environment is exported or the controller's options are
// marked, so the order of these steps matters.
session start_demo_session(const program_options& options) {
  session s;
  auto env = std::make_shared<demo::demo_environment>();
  demo::demo_config config;
  if (!options.demo_product.empty()) config.product = options.demo_product;
  config.fault = options.demo_fault;
  // A speed of 0, the value when none was given, becomes 1.0; 10 stays 10.
  config.speed = options.demo_speed > 0 ? options.demo_speed : 1.0;
  std::string error;
  if (!env->start(config, error)) {
    s.ok = false;
    s.error = "the demo could not start: " + error;
    return s;
  }
  demo::export_environment(*env);
  // The server's own folder, holding its CA file.
  s.temporary_folder = std::filesystem::path(env->ca_file()).parent_path().string();
  controller_options marked = device_controller::instance().options();
  marked.history_marks_demo = true;
  device_controller::instance().set_options(std::move(marked));
  s.startup_check = [key = env->publisher_key()](main_dialog& dialog) {
    self_update_settings settings;
    settings.publisher_key = key;
    run_startup_check(dialog, settings);
  };
  if (!options.demo_plugged) {
    // The headset is plugged in a few seconds after Start, so the connect screens show too.
    env->bus().unplug(&env->headset());
    // Raw pointers, here and in end_devices, stay valid because s.resources shares ownership of
    // the environment. With the headset already plugged in, another Start schedules nothing.
    on_start_pressed = [raw = env.get()] {
      if (!raw->bus().is_plugged(&raw->headset())) raw->bus().replug_after(&raw->headset(), 4000);
    };
  }
  s.end_devices = [raw = env.get()] { raw->end_devices(); };
  s.resources = env;
  return s;
}

}  // namespace zr::ui
