// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the screens need of the device controller: the core's flow steps around it and the
// state they show. The program puts the process-wide controller behind it; the screenshots
// put a scripted state behind it.
#include <cstdint>
#include <string>
#include <vector>

#include "app/events.hpp"
#include "platform/service.hpp"

namespace zr::ui {

struct ui_firmware_entry {
  std::string language;
  std::string file;
  std::string version;
};

struct ui_version_info {
  bool found = false;
  bool files_differ = false;
  std::vector<ui_firmware_entry> entries;
};

enum class start_result { busy, connecting, connect_instructions };

// A detection refused because another updater works on the headset (posted as the reason
// other_updater), beside the controller's own 1 (busy) and 2 (not started).
inline constexpr int kStartOtherUpdater = 3;
inline constexpr const char* kOtherUpdaterText =
    "Another updater is working on the headset. Please try again when it has finished.";

class controller_port {
 public:
  virtual ~controller_port() = default;

  // The flow steps; a refused start is posted back to the window as its failure event.
  virtual void enter_home(window_id home) = 0;
  virtual start_result start_pressed() = 0;
  virtual int begin_detection(window_id window) = 0;
  virtual void detection_done() = 0;
  virtual void detection_timed_out() = 0;
  virtual void enter_versions(window_id window) = 0;
  virtual std::string pick_entry(int index) = 0;  // the normalised version, empty out of range
  virtual int begin_download(window_id window) = 0;
  virtual void download_finished() = 0;
  virtual int begin_update(window_id window) = 0;
  virtual void update_finished(window_id window) = 0;
  virtual void close() = 0;
  // The dialog base's cancel path: clear one run flag and join that worker (limited).
  virtual void StopDetection() = 0;
  virtual void StopUpdate() = 0;
  // The running update's attempt, recorded now as interrupted where it stands because the
  // process ends at once; false when there is none left to record.
  virtual bool record_interrupted_update() { return false; }

  virtual void set_target_window(window_id window) = 0;
  virtual ui_version_info GetVersionInfo() = 0;
  virtual std::string model_name() = 0;
  virtual std::string current_version() = 0;
  // What the last finished update left undone, a sentence for the user; empty when nothing.
  virtual std::string update_warning_text() = 0;
  virtual std::string latest_version() = 0;
  virtual bool up_to_date() = 0;
  virtual std::string normalize_version(const std::string& text) = 0;
};

// The controller the screens use. The default is the process-wide device controller.
controller_port& controller();
controller_port* set_controller(controller_port* port);
using scoped_controller = scoped_service<controller_port, set_controller>;

// A scripted state with no device and no workers: every start is refused as "not started".
class scripted_controller : public controller_port {
 public:
  void enter_home(window_id home) override { target = home; }
  start_result start_pressed() override { return start; }
  int begin_detection(window_id w) override {
    post_event(w, events::detection_failed{refusal == 1 ? detect_failure::busy : detect_failure::not_started});
    return refusal;
  }
  // The start result a refused start gives: 2 not started, 1 busy.
  int refusal = 2;
  void detection_done() override {}
  void detection_timed_out() override {}
  void enter_versions(window_id w) override { target = w; }
  std::string pick_entry(int index) override {
    if (index < 0 || static_cast<std::size_t>(index) >= info.entries.size()) return {};
    return info.entries[static_cast<std::size_t>(index)].version;
  }
  int begin_download(window_id w) override {
    post_event(w, events::download_failed{reason()});
    return refusal;
  }
  void download_finished() override {}
  int begin_update(window_id w) override {
    post_event(w, events::update_failed{reason(), refusal == 1 ? 0 : -15});
    return refusal;
  }
  void update_finished(window_id) override {}
  void close() override {}
  void StopDetection() override {}
  void StopUpdate() override {}
  void set_target_window(window_id w) override { target = w; }
  ui_version_info GetVersionInfo() override { return info; }
  std::string model_name() override { return model; }
  std::string current_version() override { return current; }
  std::string update_warning_text() override { return warning; }
  std::string latest_version() override { return latest; }
  bool up_to_date() override { return is_up_to_date; }
  std::string normalize_version(const std::string& text) override { return text; }

  ui_version_info info;
  window_id target = 0;
  start_result start = start_result::connect_instructions;
  std::string model, current, latest, warning;
  bool is_up_to_date = false;

 private:
  failure_reason reason() const { return refusal == 1 ? failure_reason::busy : failure_reason::not_started; }
};

}  // namespace zr::ui
