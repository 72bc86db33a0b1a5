// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The steps the screens take around the controller, in one place for every front end: the
// desktop screens call them from their handlers, the command line from its loop. Each step
// names the screen event it belongs to. A start that the controller refuses is posted back to
// the window as the screen's failure event, so every front end handles it in one path.
#include <string>

#include "app/device_controller.hpp"
#include "app/events.hpp"

namespace zr {

// What a refused start (busy) tells the user.
inline constexpr const char* kPreviousOperationText = "The previous operation is still finishing. Please try again.";

enum class start_choice {
  busy,                  // a worker is still alive: show kPreviousOperationText and stay home
  connecting,            // a known headset is attached: go to the connecting screen
  connect_instructions,  // no headset or an unknown one: show how to connect it
};

class update_flow {
 public:
  explicit update_flow(device_controller& controller) : c_(controller) {}
  device_controller& controller() { return c_; }

  // Home shown: every worker stopped, the device forgotten, results go to the home window.
  void enter_home(window_id home);
  // Home's Start button.
  start_choice start_pressed();

  // Connecting screen shown: stops detection and update, forgets the device and starts a
  // detection that reports to `window`. Returns the start result; a refusal is also posted as
  // detection_failed (busy or not_started).
  int begin_detection(window_id window);
  // detection_finished arrived, or the screen's time limit passed (which also stops detection).
  void detection_done();
  void detection_timed_out();

  // Version screen shown: selects the first list entry (dropping firmware of another path).
  void enter_versions(window_id window);
  // A language entry picked; returns the normalised version to show, or empty for an index
  // out of range (nothing changes then).
  std::string pick_entry(int index);

  // Download screen shown. Returns the start result; a refusal is also posted as
  // download_failed (busy or not_started).
  int begin_download(window_id window);
  // After download_finished, or download_failed that is not busy.
  void download_finished();

  // Update screen shown: `window` becomes the prompt listener while the update runs. Returns
  // the start result; a refusal is posted as update_failed (busy, 0) when a worker is alive,
  // else (its reason, -15).
  int begin_update(window_id window);
  // After update_finished, or update_failed that is not busy: stops the update worker and
  // clears the prompt listener if it is still `window`.
  void update_finished(window_id window);

  // The main window closes.
  void close();

 private:
  device_controller& c_;
};

}  // namespace zr
