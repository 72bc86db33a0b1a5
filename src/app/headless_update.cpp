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

// Takes the next event, prompts and progress handled on the way. Empty when the slice passed.
std::optional<app_event> next_event(event_queue& queue, headless_events& events) {
  // The slice bounds how long a caller goes without looking at its stop request or deadline again:
  // even a silent worker gives control back after about 20 ms.
  auto e = queue.wait(kWaitSliceMs);
  if (!e) return e;
  if (const auto* prompt = std::get_if<events::device_prompt>(&*e)) {
    // A prompt still queued after another listener took over is dropped instead of shown, because
    // the prompts no longer belong to this flow.
    if (prompt_listener() == queue.id()) {
      std::string button;
      std::string text = device_prompt_text(prompt->button, &button);
      events.on_prompt(text, button);
    }
    // Empty here means handled, not timed out. Callers treat both alike and loop, which rechecks
    // the stop after each prompt or progress event.
    return std::nullopt;
  }
  if (std::holds_alternative<events::device_prompt_ended>(*e)) {
    events.on_prompt_done();
    return std::nullopt;
  }
  if (const auto* p = std::get_if<events::download_progress>(&*e)) {
    events.on_progress(headless_events::phase::downloading, p->percent);
    return std::nullopt;
  }
  if (const auto* p = std::get_if<events::update_progress>(&*e)) {
    events.on_progress(headless_events::phase::updating, p->percent);
    return std::nullopt;
  }
  // Only the events that end a step, and any the flow has no use for, reach the caller.
  return e;
}

// False while the procedure is writing, so a requested stop is held back. Once procedure_ended
// moves the stage to written, the caller's next poll sees it and leaves.
bool stop_due(const headless_options& o) {
  return o.stop && o.stop->requested() && o.stop->current() != headless_stop::stage::writing;
}

// Needs a non-null o.stop and a stage other than writing, which both ways of calling it ensure.
// The workers are cancelled without a join, so the result comes at once and a worker may still be
// winding down afterwards.
headless_result interrupted(device_controller& c, const headless_options& o, window_id window) {
  c.cancel_all_workers();
  if (prompt_listener() == window) set_prompt_listener(0);
  if (o.stop->current() == headless_stop::stage::untouched)
    return make(headless_outcome::interrupted, kOk, "interrupted before anything was written to the headset");
  const int status = o.stop->procedure_result();
  // These results are told as firmware written but not confirmed; any other status is told as a
  // failed update with its own meaning.
  if (status == kOk || status == kErrIm501Load || status == kErrNoUpdateProcedure)
    return make(headless_outcome::interrupted, status,
                "interrupted after the firmware was written, before its version was confirmed");
  return make(headless_outcome::interrupted, status,
              "interrupted after the update failed: " + update_result_meaning(status));
}

// Hands the flow's options to the controller, over the front end's own, and takes the hooks
// back on every way out.
struct applied_options {
  // Held by reference, so the controller must outlive this object.
  device_controller& c;
  applied_options(device_controller& controller, const headless_options& o) : c(controller) {
    // Starting from the present options keeps what the front end set and this flow does not touch,
    // such as only_product, download_progress and the history path.
    controller_options options = c.options();
    options.local_firmware_path = o.local_firmware;
    options.expected_version_override = o.expect_version;
    options.list_optional = !o.local_firmware.empty();
    // Cleared first, so that a flow without a stop does not run with hooks left by an earlier one.
    options.procedure_starting = nullptr;
    options.procedure_ended = nullptr;
    if (headless_stop* stop = o.stop) {
      // The hooks capture the bare pointer and the update worker copies them, so the headless_stop
      // must outlive that worker, which can be longer than this flow after an interruption.
      options.procedure_starting = [stop] { return stop->procedure_starting(); };
      options.procedure_ended = [stop](int result) { stop->procedure_ended(result); };
    }
    // Refused while a worker is still alive, which keeps every start refused too, so this
    // flow writes nothing.
    c.set_options(std::move(options));
  }
  // Only the hooks are taken back; the local path, the expected version and list_optional are left
  // as this flow set them.
  ~applied_options() {
    // A worker keeps its own copy; the next flow must not find this one's stop.
    controller_options options = c.options();
    options.procedure_starting = nullptr;
    options.procedure_ended = nullptr;
    c.set_options(std::move(options));
  }
  applied_options(const applied_options&) = delete;
  applied_options& operator=(const applied_options&) = delete;
};

}  // namespace

// Sets the stop bit and reads the stage in one atomic step, so the answer fits the moment of the
// request. Either the bit lands first and procedure_starting refuses, or the stage is already
// writing and the caller is told the stop is held.
headless_stop::answer headless_stop::request() {
  const unsigned before = state_.fetch_or(kStopBit);
  return (before & kStageMask) == static_cast<unsigned>(stage::writing) ? answer::held : answer::stopping;
}

bool headless_stop::requested() const { return (state_.load() & kStopBit) != 0; }

headless_stop::stage headless_stop::current() const { return static_cast<stage>(state_.load() & kStageMask); }

// Succeeds only from untouched with no stop bit: a request made earlier changes the state word,
// the exchange fails and the procedure does not start. It also fails once the stage has moved on,
// so one headless_stop serves one procedure. The strong exchange matters, since a weak one may
// fail spuriously and refuse an update nobody stopped.
bool headless_stop::procedure_starting() {
  unsigned expected = static_cast<unsigned>(stage::untouched);
  return state_.compare_exchange_strong(expected, static_cast<unsigned>(stage::writing));
}

void headless_stop::procedure_ended(int result) {
  // Stored before the stage changes, so whoever sees written also reads this result.
  result_.store(result);
  unsigned s = state_.load();
  // Retried because request() may set the stop bit between the load and the exchange; a failed
  // exchange reloads s, and the bit is carried over instead of lost.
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

std::string device_prompt_text(prompt_button b, std::string* button) {
  const char* name = prompt_button_name(b);
  if (button) *button = name;
  // The fixed words take 57 characters, which leaves 38 for the name beside the terminator; a
  // longer name would cut the sentence short, not overrun the buffer.
  char text[96];
  std::snprintf(text, sizeof text, "Press and hold the %s Button until this message disappears.", name);
  return text;
}

// Drives the whole update on the calling thread: each step starts a worker, then polls the queue
// until that worker's closing event. On return the locals go in reverse order, so the hooks are
// taken back before the queue unregisters; events posted later find no listener and are dropped.
headless_result run_headless_update(device_controller& controller, const headless_options& options,
                                    headless_events& events) {
  update_flow flow(controller);
  event_queue window;
  flow.enter_home(window.id());
  applied_options applied(controller, options);

  // Connecting.
  events.on_phase(headless_events::phase::detecting);
  // The result is not needed: a refused start is read below from the detection_failed event, as
  // busy or not_started.
  int started = flow.begin_detection(window.id());
  (void)started;
  const std::int64_t deadline = now_ms() + options.detect_limit_ms;
  for (;;) {
    if (stop_due(options)) return interrupted(controller, options, window.id());
    auto m = next_event(window, events);
    if (!m) {
      // Looked at only when no event is left for the caller, so a result already queued wins over
      // an expired limit. Detection is the only step with such a limit.
      if (now_ms() >= deadline) {
        flow.detection_timed_out();
        return make(headless_outcome::detect_timeout, kErrDeviceNotFound,
                    "no headset reported its firmware version in time (connection failure)");
      }
      continue;
    }
    if (std::holds_alternative<events::detection_finished>(*m)) {
      flow.detection_done();
      break;
    }
    if (const auto* failed = std::get_if<events::detection_failed>(&*m)) {
      flow.detection_done();
      switch (failed->reason) {
        case detect_failure::busy:
        case detect_failure::other_updater: return make(headless_outcome::busy, kStartBusy, kPreviousOperationText);
        case detect_failure::not_started:
          return make(headless_outcome::not_started, kStartNoThread, "the detection could not be started");
        case detect_failure::list_not_fetched: {
          const fetch_failure why = controller.state().list_fetch_failure;
          return make(headless_outcome::detect_failed, kErrDeviceNotFound,
                      why.cause.empty()
                          ? std::string("the firmware version list could not be fetched (connection failure)")
                          : "the firmware version list could not be fetched from " + describe(why));
        }
        case detect_failure::no_device_name:
        case detect_failure::failed: break;
      }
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
    // The first entry wins when several share a language. An empty list leaves the index at -1 and
    // ends as bad_language, even with a local file.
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
  // Comes before the confirmation and the download, so a check never starts an update, not even
  // with a local file.
  if (options.check_only) {
    if (controller.state().up_to_date) return make(headless_outcome::up_to_date, kOk, "the headset is up to date");
    return make(headless_outcome::update_available, kOk, "an update is available");
  }
  // A local file is installed even on a headset that is up to date.
  if (controller.state().up_to_date && !local)
    return make(headless_outcome::up_to_date, kOk, "the headset is up to date");
  if (!events.confirm_update(controller)) return make(headless_outcome::declined, kOk, "the update was not started");
  // confirm_update may have taken a while to answer, so a stop made meanwhile is honoured before
  // anything starts.
  if (stop_due(options)) return interrupted(controller, options, window.id());

  // Download (a local file needs none).
  if (!local) {
    events.on_phase(headless_events::phase::downloading);
    flow.begin_download(window.id());
    for (;;) {
      if (stop_due(options)) return interrupted(controller, options, window.id());
      auto m = next_event(window, events);
      if (!m) continue;
      if (std::holds_alternative<events::download_finished>(*m)) {
        flow.download_finished();
        break;
      }
      if (const auto* failed = std::get_if<events::download_failed>(&*m)) {
        if (failed->reason == failure_reason::busy)
          return make(headless_outcome::busy, kStartBusy, kPreviousOperationText);
        flow.download_finished();
        if (failed->reason == failure_reason::not_started)
          return make(headless_outcome::not_started, kStartNoThread, "the download could not be started");
        const fetch_failure why = controller.state().download_failure;
        return make(headless_outcome::download_failed, kUpdateNoFirmware,
                    why.cause.empty() ? std::string("the firmware could not be downloaded")
                                      : "the firmware could not be downloaded from " + describe(why));
      }
    }
  }

  // Update and version wait.
  events.on_phase(headless_events::phase::updating);
  // A stop that slips in after this check is still caught by procedure_starting as long as the
  // procedure has not begun.
  if (stop_due(options)) return interrupted(controller, options, window.id());
  flow.begin_update(window.id());
  for (;;) {
    if (stop_due(options)) return interrupted(controller, options, window.id());
    auto m = next_event(window, events);
    if (!m) continue;
    if (std::holds_alternative<events::update_finished>(*m)) {
      flow.update_finished(window.id());
      events.on_phase(headless_events::phase::finished);
      const device_state state = controller.state();
      headless_result r =
          make(headless_outcome::updated, kOk, "the headset now runs firmware " + state.current_version);
      r.warning = state.last_update_warning;
      return r;
    }
    if (const auto* failed = std::get_if<events::update_failed>(&*m)) {
      if (failed->reason == failure_reason::busy)
        return make(headless_outcome::busy, kStartBusy, kPreviousOperationText);
      flow.update_finished(window.id());
      if (failed->reason == failure_reason::not_started)
        return make(headless_outcome::not_started, failed->code, "the update could not be started");
      const int status = failed->code;
      // A stop held through the procedure: the failure is told as what the stop left behind.
      if (options.stop && options.stop->requested()) {
        // The worker can report failure without having called procedure_ended. The stage would
        // then stay at writing and interrupted() would have no result to read, so it is closed
        // here with the event's status. If the stop made procedure_starting refuse instead, the
        // stage is still untouched: the update fails with -15, yet is told as interrupted before
        // anything was written.
        if (options.stop->current() == headless_stop::stage::writing) options.stop->procedure_ended(status);
        return interrupted(controller, options, window.id());
      }
      headless_result r = make(headless_outcome::update_failed, status, update_result_meaning(status));
      // A failed update can carry a warning too; the worker writes it before posting its result,
      // so it belongs to this run.
      r.warning = controller.state().last_update_warning;
      return r;
    }
  }
}

}  // namespace zr
