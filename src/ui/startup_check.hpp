#pragma once
// What the program runs against: the real headset and server, or the demo's emulated ones;
// and the start-up self-update check with its Qt dialogs.
#include <functional>
#include <memory>
#include <string>

namespace zr::ui {

class MainDialog;
struct program_options;

struct session {
  bool ok = true;
  std::string error;
  std::function<void(MainDialog&)> startup_check;
  std::shared_ptr<void> resources;  // the demo's headset and server, kept for the program's life
};

session start_session(const program_options& options);

}  // namespace zr::ui
