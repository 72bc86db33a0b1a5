// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/headless_update.hpp"

#include <cstdio>

#include "device/result_codes.hpp"
#include "device/version.hpp"
#include "platform/clock.hpp"
#include "platform/text.hpp"

namespace zr {

namespace {

// Real-time slice of the message wait; the limits themselves are on the process clock.
constexpr int kWaitSliceMs = 20;

headless_result make(headless_outcome o, int code, std::string meaning) {
  return headless_result{o, code, std::move(meaning)};
}

// Takes the next message, prompts handled on the way. Empty when the slice passed.
std::optional<window_message> next_message(message_queue_window& window, headless_events& events) {
  auto m = window.wait(kWaitSliceMs);
  if (!m) return m;
  if (m->msg == UM_DEVICE_PROMPT) {
    if (prompt_window() == window.id()) {
      std::string button;
      std::string text = device_prompt_text(m->wparam, &button);
      events.on_prompt(text, button);
    }
    return std::nullopt;
  }
  if (m->msg == UM_DEVICE_PROMPT_DONE) {
    events.on_prompt_done();
    return std::nullopt;
  }
  return m;
}

// The controller's own cancellation without the joins of going home, so the result is told at
// once; the caller waits for the workers' end.
void cancel_workers(device_controller& c) {
  c.discard_cached_firmware();
  c.detecting = false;
  c.downloading = false;
  c.updating = false;
}

bool stop_due(const headless_options& o) {
  return o.stop && o.stop->requested() && o.stop->current() != headless_stop::stage::writing;
}

headless_result interrupted(device_controller& c, const headless_options& o, window_id window) {
  cancel_workers(c);
  if (prompt_window() == window) set_prompt_window(0);
  if (o.stop->current() == headless_stop::stage::untouched)
    return make(headless_outcome::interrupted, kOk, "interrupted before anything was written to the headset");
  const int status = o.stop->procedure_result();
  if (status == kOk || status == kErrIm501Load || status == kErrNoUpdateProcedure)
    return make(headless_outcome::interrupted, status,
                "interrupted after the firmware was written, before its version was confirmed");
  return make(headless_outcome::interrupted, status,
              "interrupted after the update failed: " + update_result_meaning(status));
}

// Clears the hooks the flow gave the controller, on every way out.
struct procedure_hooks {
  device_controller& c;
  procedure_hooks(device_controller& controller, headless_stop* stop) : c(controller) {
    // A worker still alive keeps every start refused, so this flow writes nothing.
    if (c.any_worker_alive()) return;
    if (stop) {
      c.procedure_starting = [stop] { return stop->procedure_starting(); };
      c.procedure_ended = [stop](int result) { stop->procedure_ended(result); };
    } else {
      c.procedure_starting = nullptr;
      c.procedure_ended = nullptr;
    }
  }
  ~procedure_hooks() {
    // A worker that outlives the flow may still call them: they are cleared only once it ended.
    if (!c.any_worker_alive()) {
      c.procedure_starting = nullptr;
      c.procedure_ended = nullptr;
    }
  }
};

}  // namespace

headless_stop::answer headless_stop::request() {
  const unsigned before = state_.fetch_or(kStopBit);
  return (before & kStageMask) == static_cast<unsigned>(stage::writing) ? answer::held : answer::stopping;
}

bool headless_stop::requested() const { return (state_.load() & kStopBit) != 0; }

headless_stop::stage headless_stop::current() const { return static_cast<stage>(state_.load() & kStageMask); }

bool headless_stop::procedure_starting() {
  unsigned expected = static_cast<unsigned>(stage::untouched);
  return state_.compare_exchange_strong(expected, static_cast<unsigned>(stage::writing));
}

void headless_stop::procedure_ended(int result) {
  result_.store(result);
  unsigned s = state_.load();
  while (!state_.compare_exchange_weak(s, (s & kStopBit) | static_cast<unsigned>(stage::written))) {
  }
}

const char* outcome_id(headless_outcome o) {
  switch (o) {
    case headless_outcome::updated: return "updated";
    case headless_outcome::up_to_date: return "up_to_date";
    case headless_outcome::update_available: return "update_available";
    case headless_outcome::no_firmware: return "no_firmware";
    case headless_outcome::detect_timeout: return "detect_timeout";
    case headless_outcome::detect_failed: return "detect_failed";
    case headless_outcome::download_failed: return "download_failed";
    case headless_outcome::update_failed: return "update_failed";
    case headless_outcome::busy: return "busy";
    case headless_outcome::not_started: return "not_started";
    case headless_outcome::declined: return "declined";
    case headless_outcome::bad_language: return "bad_language";
    case headless_outcome::interrupted: return "interrupted";
  }
  return "unknown";
}

std::string device_prompt_text(wparam_t wparam, std::string* button) {
  const char* name = wparam == 1 ? "[-]" : "Phone";
  if (button) *button = name;
  char text[96];
  std::snprintf(text, sizeof text, "Press and hold the %s Button until this message disappears.", name);
  return text;
}

headless_result run_headless_update(device_controller& controller, const headless_options& options,
                                    headless_events& events) {
  update_flow flow(controller);
  message_queue_window window;
  flow.enter_home(window.id());
  controller.local_firmware_path = options.local_firmware;
  controller.expected_version_override = options.expect_version;
  controller.list_optional = !options.local_firmware.empty();
  procedure_hooks hooks(controller, options.stop);

  // Connecting.
  events.on_phase(headless_events::phase::detecting);
  int started = flow.begin_detection(window.id());
  (void)started;
  const std::int64_t deadline = now_ms() + options.detect_limit_ms;
  for (;;) {
    if (stop_due(options)) return interrupted(controller, options, window.id());
    auto m = next_message(window, events);
    if (!m) {
      if (now_ms() >= deadline) {
        flow.detection_timed_out();
        return make(headless_outcome::detect_timeout, kErrDeviceNotFound,
                    "no headset reported its firmware version in time (connection failure)");
      }
      continue;
    }
    if (m->msg == UM_DETECT_DONE) {
      flow.detection_done();
      break;
    }
    if (m->msg == UM_DETECT_FAILED) {
      flow.detection_done();
      if (m->wparam == kStartBusy) return make(headless_outcome::busy, kStartBusy, kPreviousOperationText);
      if (m->wparam == kStartNoThread)
        return make(headless_outcome::not_started, kStartNoThread, "the detection could not be started");
      if (controller.product_id != 0 && !controller.current_version.empty())
        return make(
            headless_outcome::detect_failed, kErrDeviceNotFound,
            controller.list_fetch_failure.cause.empty()
                ? std::string("the firmware version list could not be fetched (connection failure)")
                : "the firmware version list could not be fetched from " + describe(controller.list_fetch_failure));
      return make(headless_outcome::detect_failed, kErrDeviceNotFound,
                  "the headset did not give its name (connection failure)");
    }
  }

  // The verdict.
  if (stop_due(options)) return interrupted(controller, options, window.id());
  events.on_phase(headless_events::phase::checking);
  flow.enter_versions(window.id());
  events.on_detected(controller);
  const firmware_list_result info = controller.get_version_info();
  const bool local = !options.local_firmware.empty();
  if (!options.language.empty()) {
    int index = -1;
    for (std::size_t i = 0; i < info.entries.size(); ++i)
      if (equals_ignoring_ascii_case(info.entries[i].language, options.language)) {
        index = static_cast<int>(i);
        break;
      }
    if (index < 0)
      return make(headless_outcome::bad_language, kUpdateNoFirmware, "the list has no such language entry");
    flow.pick_entry(index);
  }
  if (!info.found && !local)
    return make(headless_outcome::no_firmware, kUpdateNoFirmware, "the firmware list has no firmware for this headset");
  if (options.check_only) {
    if (controller.up_to_date) return make(headless_outcome::up_to_date, kOk, "the headset is up to date");
    return make(headless_outcome::update_available, kOk, "an update is available");
  }
  if (controller.up_to_date && !local) return make(headless_outcome::up_to_date, kOk, "the headset is up to date");
  if (!events.confirm_update(controller)) return make(headless_outcome::declined, kOk, "the update was not started");
  if (stop_due(options)) return interrupted(controller, options, window.id());

  // Download (a local file needs none).
  if (!local) {
    events.on_phase(headless_events::phase::downloading);
    flow.begin_download(window.id());
    for (;;) {
      if (stop_due(options)) return interrupted(controller, options, window.id());
      auto m = next_message(window, events);
      if (!m) continue;
      if (m->msg == UM_DOWNLOAD_OK) {
        flow.download_finished();
        break;
      }
      if (m->msg == UM_DOWNLOAD_FAILED) {
        if (m->wparam == kStartBusy) return make(headless_outcome::busy, kStartBusy, kPreviousOperationText);
        flow.download_finished();
        if (m->wparam == kStartNoThread)
          return make(headless_outcome::not_started, kStartNoThread, "the download could not be started");
        return make(headless_outcome::download_failed, kUpdateNoFirmware,
                    controller.download_failure.cause.empty()
                        ? std::string("the firmware could not be downloaded")
                        : "the firmware could not be downloaded from " + describe(controller.download_failure));
      }
    }
  }

  // Update and version wait.
  events.on_phase(headless_events::phase::updating);
  if (stop_due(options)) return interrupted(controller, options, window.id());
  flow.begin_update(window.id());
  for (;;) {
    if (stop_due(options)) return interrupted(controller, options, window.id());
    auto m = next_message(window, events);
    if (!m) continue;
    if (m->msg == UM_UPDATE_OK) {
      flow.update_finished(window.id());
      events.on_phase(headless_events::phase::finished);
      headless_result r =
          make(headless_outcome::updated, kOk, "the headset now runs firmware " + controller.current_version);
      r.warning = controller.last_update_warning;
      return r;
    }
    if (m->msg == UM_UPDATE_FAILED) {
      if (m->wparam == kStartBusy) return make(headless_outcome::busy, kStartBusy, kPreviousOperationText);
      flow.update_finished(window.id());
      if (m->wparam == kStartNoThread)
        return make(headless_outcome::not_started, static_cast<int>(m->lparam), "the update could not be started");
      int status = static_cast<int>(m->lparam);
      // A stop held through the procedure: the failure is told as what the stop left behind.
      if (options.stop && options.stop->requested()) {
        if (options.stop->current() == headless_stop::stage::writing) options.stop->procedure_ended(status);
        return interrupted(controller, options, window.id());
      }
      headless_result r = make(headless_outcome::update_failed, status, update_result_meaning(status));
      r.warning = controller.last_update_warning;
      return r;
    }
  }
}

}  // namespace zr
