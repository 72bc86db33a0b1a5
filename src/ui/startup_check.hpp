// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program runs against (the real headset and server, or the demo's emulated ones),
// and the start-up self-update check with its Qt dialogs.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "online/self_update.hpp"

class QWidget;

namespace zr::ui {

class main_dialog;
struct program_options;

// The self-update check's popups and dialogs, owned by the main window.
class qt_updater_ui : public updater_ui {
 public:
  explicit qt_updater_ui(QWidget* main_window) : main_(main_window) {}
  void show_network_error() override;
  bool confirm_new_updater(const std::string& version) override;
  std::optional<std::string> choose_installer_path(const std::string& proposed_name, const std::string& filter,
                                                   const std::string& extension) override;
  void begin_wait() override;
  void end_wait() override;
  void show_download_failed() override;
  // The same box; the debug output names the refused name.
  void show_unsafe_installer_name(const std::string& file_part) override;
  bool open_file(const std::string& path) override;
  void end_process(int exit_code) override;

 private:
  QWidget* main_;
};

// The handler of the main dialog's start-up message: the check against a fresh base URL.
// Without a publisher key nothing newer is offered, and a debug line says why.
self_update_outcome run_startup_check(main_dialog& dialog, const self_update_settings& settings);
void run_startup_check(main_dialog& dialog);

struct session {
  bool ok = true;
  std::string error;
  std::function<void(main_dialog&)> startup_check = [](main_dialog& dialog) { run_startup_check(dialog); };
  std::shared_ptr<void> resources;  // the demo's headset and server, kept for the program's life
  // Ends the demo's emulated devices, so that a worker blocked in one returns; empty for the
  // real headset.
  std::function<void()> end_devices;
  // A folder of the session's own (the demo server's), removed with it; a program that ends
  // without its destructors removes it too.
  std::string temporary_folder;
};

// Starts what --demo runs against; given only by a program that offers the demo.
using demo_starter = session (*)(const program_options& options);

// The real headset and server, or with --demo what demo starts (an error without it).
session start_session(const program_options& options, demo_starter demo);

// Called when the home screen's Start is pressed (the demo plugs its headset in then).
extern std::function<void()> on_start_pressed;

}  // namespace zr::ui
