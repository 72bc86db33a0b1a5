// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/device_controller_port.hpp"
#include "app/device_controller.hpp"
#include "app/update_flow.hpp"
#include "device/version.hpp"
#include "platform/instance_lock.hpp"
#include "platform/log.hpp"
#include "ui/controller_port.hpp"

namespace zr::ui {

namespace {

// The process-wide device controller behind the screens, through the core's flow steps.
class device_controller_port final : public controller_port {
 public:
  // A null c selects the process-wide controller, looked up at each use; a controller passed in is
  // not owned and must outlive the port.
  device_controller_port(device_controller* c, bool one_updater_lock) : c_(c), use_lock_(one_updater_lock) {}

  // Switching on takes no lock yet: the next begin_detection does. Switching off gives up one
  // already held.
  void set_one_updater_lock(bool on) {
    use_lock_ = on;
    if (!on) lock_.release();
  }

  void enter_home(window_id home) override {
    flow().enter_home(home);
    // Released after the flow step, so the lock still covers whatever enter_home does.
    lock_.release();
  }
  start_result start_pressed() override {
    switch (flow().start_pressed()) {
      case start_choice::busy: return start_result::busy;
      case start_choice::connecting: return start_result::connecting;
      case start_choice::connect_instructions: break;
    }
    return start_result::connect_instructions;
  }
  int begin_detection(window_id w) override {
    if (use_lock_) {
      std::string error;
      // Taken before the flow starts, so a busy lock means no detection begins: the window gets
      // the event and the caller gets 3.
      switch (lock_.try_take(error)) {
        case instance_lock::result::taken: break;
        case instance_lock::result::busy:
          post_event(w, events::detection_failed{detect_failure::other_updater});
          return kStartOtherUpdater;
        case instance_lock::result::failed:
          // A lock that cannot be used never stops an update.
          debug_printf("cannot make sure that no other updater is working on the headset: %s\n", error.c_str());
          break;
      }
    }
    return flow().begin_detection(w);
  }
  // The lock stays held here, since the download and the update may still follow.
  void detection_done() override { flow().detection_done(); }
  void detection_timed_out() override {
    flow().detection_timed_out();
    lock_.release();
  }
  void enter_versions(window_id w) override { flow().enter_versions(w); }
  std::string pick_entry(int index) override { return flow().pick_entry(index); }
  int begin_download(window_id w) override { return flow().begin_download(w); }
  void download_finished() override { flow().download_finished(); }
  int begin_update(window_id w) override { return flow().begin_update(w); }
  void update_finished(window_id w) override {
    flow().update_finished(w);
    lock_.release();
  }
  void close() override {
    flow().close();
    lock_.release();
  }
  // Both stops go straight to the controller, past the flow, and leave the lock as it is.
  void StopDetection() override { c().stop_detection(); }
  void StopUpdate() override { c().stop_update(); }
  bool record_interrupted_update() override { return c().record_interrupted_attempt(); }
  void set_target_window(window_id w) override { c().set_target_window(w); }
  ui_version_info GetVersionInfo() override {
    firmware_list_result r = c().get_version_info();
    // The entries start empty and are copied one by one below, because the screens have an entry
    // type of their own.
    ui_version_info info{r.found, r.files_differ, {}};
    for (const auto& e : r.entries) info.entries.push_back({e.language, e.file, e.version});
    return info;
  }
  std::string model_name() override { return c().state().model_name; }
  std::string current_version() override { return c().state().current_version; }
  // The zr:: is needed: inside the class the plain name finds this member, which takes no
  // argument.
  std::string update_warning_text() override { return zr::update_warning_text(c().state().last_update_warning); }
  std::string latest_version() override { return c().state().latest_version; }
  bool up_to_date() override { return c().state().up_to_date; }
  // Without zr:: this would call itself without end.
  std::string normalize_version(const std::string& text) override { return zr::normalize_version(text); }

 private:
  // The process-wide controller is made on first use, as the screens first need it.
  device_controller& c() { return c_ ? *c_ : device_controller::instance(); }
  // A new flow object for each call, so nothing stored in the object itself lasts from one step to
  // the next.
  update_flow flow() { return update_flow(c()); }
  device_controller* c_;
  bool use_lock_;
  instance_lock lock_;
};

// One port for the whole process, made on first use without touching the controller.
// default_controller and use_one_updater_lock both reach this object, so the lock setting applies
// to the port the screens get by default.
device_controller_port& default_port() {
  static device_controller_port port(nullptr, false);
  return port;
}

}  // namespace

controller_port& default_controller() { return default_port(); }

void use_one_updater_lock(bool on) { default_port().set_one_updater_lock(on); }

// The caller owns the port, with a lock object separate from the default port's.
std::unique_ptr<controller_port> make_controller_port(device_controller& controller, bool one_updater_lock) {
  return std::make_unique<device_controller_port>(&controller, one_updater_lock);
}

}  // namespace zr::ui
