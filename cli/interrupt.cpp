// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/interrupt.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cli/commands.hpp"
#include "device/result_codes.hpp"

namespace zr::cli {

namespace {

// How often the waiting thread looks whether the process is ending.
constexpr int kWaitSliceMs = 100;
// How long an ending at once waits for a final line that the command is writing.
constexpr auto kFinalLineWait = std::chrono::seconds(2);

// Shared by the waiting thread, which handles requests, and the command's threads, which set hooks
// and claim the final line. final_claimed goes from false to true once and is never reset, so one
// side at most gets to write that line. `first` is atomic so that it can be polled without taking
// the mutex, even from inside a hook.
struct watch_state {
  std::mutex mutex;  // guards all but the atomics; the hooks run under it
  interrupt_hooks hooks;
  int requests = 0;
  bool final_claimed = false;
  bool final_written = false;  // the claimed final line is out
  std::condition_variable final_done;
  std::atomic<interrupt_kind> first{interrupt_kind::none};
  std::atomic<bool> running{false};
  std::thread thread;
};

watch_state& state() {
  static watch_state* s = new watch_state;  // outlives static destruction: the thread may still ask
  return *s;
}

// The caller must hold the mutex through `lock`. If the command has claimed the final line, the
// wait releases the mutex, which the claim's destructor needs to report the line as written.
// Otherwise the hook writes the line with the mutex held, so a hook must not claim the line or
// open an interrupt_scope: either would deadlock.
[[noreturn]] void end_at_once_locked(watch_state& s, std::unique_lock<std::mutex>& lock, interrupt_kind kind) {
  if (s.final_claimed) {
    s.final_done.wait_for(lock, kFinalLineWait, [&s] { return s.final_written; });
  } else {
    s.final_claimed = true;
    if (s.hooks.final_line)
      s.hooks.final_line(kind);
    else
      std::fputs("Interrupted: nothing was written to the headset.\n", stdout);
    std::fflush(stdout);
  }
  // This function does not return, so destructors further up the stack will not remove the
  // temporary files.
  remove_registered_temporaries();
  end_process_now(interrupt_exit_status(kind));
}

void on_request(interrupt_kind kind) {
  watch_state& s = state();
  std::unique_lock lock(s.mutex);
  interrupt_kind none = interrupt_kind::none;
  // Stores the kind only while none is recorded, so a later signal of another kind does not
  // replace the first. On failure the call overwrites its expected value, hence the local
  // variable.
  s.first.compare_exchange_strong(none, kind);
  // Counts over the life of the process, not per scope: after one request in an earlier scope, the
  // next one counts as a repeat even under new hooks.
  const int nth = ++s.requests;
  if (nth == 1 && s.hooks.request_stop) {
    // Held or stopping, the command goes on to its own end; a further request ends it at once.
    s.hooks.request_stop();
    return;
  }
  if (s.hooks.request_stop && !s.hooks.repeat_ends_at_once) return;
  // Ends with the first kind, not the current one: Ctrl-C followed by SIGTERM still gives 128 + 2
  // = 130.
  end_at_once_locked(s, lock, s.first.load());
}

// Waits in short slices so that the loop notices a cleared `running` flag even when no signal
// comes; the destructor's join depends on that.
void wait_loop() {
  watch_state& s = state();
  while (s.running.load()) {
    const interrupt_kind kind = wait_for_interrupt(kWaitSliceMs);
    if (kind != interrupt_kind::none) on_request(kind);
  }
}

}  // namespace

interrupt_watch::interrupt_watch() {
  watch_state& s = state();
  if (!catch_interrupts()) return;
  // Set before the thread starts, or the loop could read false and leave at once. When catching
  // fails it stays false, and the destructor then does nothing.
  s.running = true;
  s.thread = std::thread(wait_loop);
}

interrupt_watch::~interrupt_watch() {
  watch_state& s = state();
  if (!s.running.exchange(false)) return;
  // The thread is joined before the signals are released, so it is no longer waiting for them at
  // that point.
  if (s.thread.joinable()) s.thread.join();
  release_interrupts();
}

// Hooks are swapped under the mutex, so a request sees either the old set or the new one,
// complete. Nested scopes must end in reverse order, or an outer set is restored too early.
interrupt_scope::interrupt_scope(interrupt_hooks hooks) {
  watch_state& s = state();
  std::lock_guard lock(s.mutex);
  previous_ = std::move(s.hooks);
  s.hooks = std::move(hooks);
}

interrupt_scope::~interrupt_scope() {
  watch_state& s = state();
  std::lock_guard lock(s.mutex);
  s.hooks = std::move(previous_);
}

interrupt_kind first_interrupt() { return state().first.load(); }

final_line_claim claim_final_line() {
  watch_state& s = state();
  std::lock_guard lock(s.mutex);
  if (s.final_claimed) return final_line_claim(false);
  s.final_claimed = true;
  return final_line_claim(true);
}

final_line_claim::~final_line_claim() {
  // A moved-from claim has granted_ false, so only the last holder announces the line. The holder
  // must therefore live until its line has been written.
  if (!granted_) return;
  watch_state& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.final_written = true;
  }
  s.final_done.notify_all();
}

void report_interrupted(terminal_output& out, interrupt_kind kind, int code, const std::string& headset_state,
                        const std::string& text, json_object extra) {
  extra.add("outcome", "interrupted");
  if (!headset_state.empty()) extra.add("headset", headset_state);
  if (kind != interrupt_kind::none) extra.add("signal", interrupt_name(kind));
  // 0 would read as success: an interrupt that found no failure to report is its exit status.
  if (code == kOk) code = kind != interrupt_kind::none ? interrupt_exit_status(kind) : kExitFailure;
  out.interrupted(code, text, extra);
}

namespace {

struct flow_ending {
  const char* headset;
  std::string text;
};

flow_ending ending_of(headless_stop::stage stage, int code, const std::string& command) {
  switch (stage) {
    case headless_stop::stage::untouched:
      return {"unchanged",
              "nothing was written; the headset is unchanged. Run the " + command + " again when you are ready."};
    case headless_stop::stage::writing:
      return {"may_be_in_download_mode",
              "stopped while the firmware was being written; the headset may be left in its download mode. "
              "Keep it connected and run the update again."};
    case headless_stop::stage::written: break;
  }
  // The result code matters only in the written stage. These three codes lead to the "not
  // confirmed" ending; any other code is quoted as a failure of the update.
  if (code == kOk || code == kErrIm501Load || code == kErrNoUpdateProcedure)
    return {"written_not_confirmed",
            "the firmware was written, but its new version was not confirmed; the headset may still be "
            "restarting. Wait for it, then run the update again to check it."};
  return {"may_be_in_download_mode", "the update had failed with result " + std::to_string(code) + " (" +
                                         result_code_text(code) +
                                         "); the headset may be left in its download mode. Reconnect it and run "
                                         "the update again."};
}

}  // namespace

// The hooks keep references to `out` and `stop`, so both must outlive the scope that installs
// them; `command` is copied.
interrupt_hooks flow_interrupt_hooks(terminal_output& out, headless_stop& stop, const std::string& command) {
  interrupt_hooks h;
  h.request_stop = [&out, &stop] {
    if (stop.request() == headless_stop::answer::stopping) return stop_reply::stopping;
    constexpr const char* kHeld =
        "Stopping now may leave the headset in its download mode. The update goes on; interrupt again to stop anyway.";
    out.info(kHeld);
    out.json_event(json_object().add("event", "interrupt_held").add("text", kHeld));
    return stop_reply::held;
  };
  h.final_line = [&out, &stop, command](interrupt_kind kind) {
    const flow_ending e = ending_of(stop.current(), stop.procedure_result(), command);
    // Before the written stage the code passed is kOk, which makes report_interrupted use the
    // signal's exit status instead.
    report_interrupted(out, kind, stop.current() == headless_stop::stage::written ? stop.procedure_result() : kOk,
                       e.headset, e.text);
  };
  return h;
}

// Leaves request_stop empty, so even the first request ends the process at once.
interrupt_hooks read_only_interrupt_hooks(terminal_output& out, const std::string& command) {
  interrupt_hooks h;
  h.final_line = [&out, command](interrupt_kind kind) {
    const flow_ending e = ending_of(headless_stop::stage::untouched, kOk, command);
    report_interrupted(out, kind, kOk, e.headset, e.text);
  };
  return h;
}

void report_flow_interrupted(terminal_output& out, const headless_result& r, const headless_stop& stop,
                             const std::string& command, json_object extra) {
  const flow_ending e = ending_of(stop.current(), r.code, command);
  report_interrupted(out, first_interrupt(), r.code, e.headset, e.text, std::move(extra));
}

// Works on a copy of the request whose callbacks also check for an interrupt. keep_going is
// installed even if the caller gave none, so such a transfer can be cancelled too. on_body is
// wrapped only when present, because the wrapper calls the inner function without testing it.
http_result interrupt_cancelling_http_client::get(const http_request& request) {
  http_request r = request;
  r.keep_going = [inner = request.keep_going] {
    return first_interrupt() == interrupt_kind::none && (!inner || inner());
  };
  if (request.on_body)
    r.on_body = [inner = request.on_body](const std::uint8_t* data, std::size_t size) {
      return first_interrupt() == interrupt_kind::none && inner(data, size);
    };
  return inner_.get(r);
}

}  // namespace zr::cli
