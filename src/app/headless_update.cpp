#include "app/headless_update.hpp"

#include <cctype>
#include <cstdio>

#include "device/result_codes.hpp"
#include "device/version.hpp"
#include "platform/clock.hpp"

namespace zr {

namespace {

// Real-time slice of the message wait; the limits themselves are on the process clock.
constexpr int kWaitSliceMs = 20;

bool same_text_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

headless_result make(headless_outcome o, int code, std::string meaning) {
  return headless_result{o, code, std::move(meaning)};
}

std::string update_failure_meaning(int status) {
  switch (status) {
    case kUpdateNoProcedure:
      return "no update procedure for this headset, or the local firmware file does not exist";
    case kUpdateNoFirmware:
      return "no usable firmware for this headset";
    case kErrNoUpdateProcedure:
      return "the headset has no update procedure for this firmware";
    case kErrVersionNotConfirmed:
      return "the restarted headset did not report the expected version";
    default:
      return result_code_text(status);
  }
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

}  // namespace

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

headless_result run_headless_update(DeviceController& controller, const headless_options& options,
                                    headless_events& events) {
  update_flow flow(controller);
  message_queue_window window;
  flow.enter_home(window.id());
  controller.localFirmwarePath = options.local_firmware;
  controller.expectedVersionOverride = options.expect_version;
  controller.listOptional = !options.local_firmware.empty();

  // Connecting.
  events.on_phase(headless_events::phase::detecting);
  int started = flow.begin_detection(window.id());
  (void)started;
  const std::int64_t deadline = now_ms() + options.detect_limit_ms;
  for (;;) {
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
      if (controller.productId != 0 && !controller.currentVersion.empty())
        return make(headless_outcome::detect_failed, kErrDeviceNotFound,
                    "the firmware version list could not be fetched (connection failure)");
      return make(headless_outcome::detect_failed, kErrDeviceNotFound,
                  "the headset did not give its name (connection failure)");
    }
  }

  // The verdict.
  events.on_phase(headless_events::phase::checking);
  flow.enter_versions(window.id());
  events.on_detected(controller);
  const firmware_list_result info = controller.GetVersionInfo();
  const bool local = !options.local_firmware.empty();
  if (!options.language.empty()) {
    int index = -1;
    for (std::size_t i = 0; i < info.entries.size(); ++i)
      if (same_text_ignoring_case(info.entries[i].language, options.language)) {
        index = static_cast<int>(i);
        break;
      }
    if (index < 0) return make(headless_outcome::bad_language, kUpdateNoFirmware, "the list has no such language entry");
    flow.pick_entry(index);
  }
  if (!info.found && !local) return make(headless_outcome::no_firmware, kUpdateNoFirmware, "the firmware list has no firmware for this headset");
  if (options.check_only) {
    if (controller.upToDate) return make(headless_outcome::up_to_date, kOk, "the headset is up to date");
    return make(headless_outcome::update_available, kOk, "an update is available");
  }
  if (controller.upToDate && !local) return make(headless_outcome::up_to_date, kOk, "the headset is up to date");
  if (!events.confirm_update(controller))
    return make(headless_outcome::declined, kOk, "the update was not started");

  // Download (a local file needs none).
  if (!local) {
    events.on_phase(headless_events::phase::downloading);
    flow.begin_download(window.id());
    for (;;) {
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
        return make(headless_outcome::download_failed, kUpdateNoFirmware, "the firmware could not be downloaded");
      }
    }
  }

  // Update and version wait.
  events.on_phase(headless_events::phase::updating);
  flow.begin_update(window.id());
  for (;;) {
    auto m = next_message(window, events);
    if (!m) continue;
    if (m->msg == UM_UPDATE_OK) {
      flow.update_finished(window.id());
      events.on_phase(headless_events::phase::finished);
      return make(headless_outcome::updated, kOk, "the headset now runs firmware " + controller.currentVersion);
    }
    if (m->msg == UM_UPDATE_FAILED) {
      if (m->wparam == kStartBusy) return make(headless_outcome::busy, kStartBusy, kPreviousOperationText);
      flow.update_finished(window.id());
      if (m->wparam == kStartNoThread)
        return make(headless_outcome::not_started, static_cast<int>(m->lparam), "the update could not be started");
      int status = static_cast<int>(m->lparam);
      return make(headless_outcome::update_failed, status, update_failure_meaning(status));
    }
  }
}

}  // namespace zr
