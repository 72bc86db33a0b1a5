// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an interrupt (Ctrl-C, SIGTERM, SIGHUP) does to a running command. A thread of its own
// waits for the requests; the signal handler itself only wakes it.
//
// The first request goes to the command's stop hook. Before and after anything is written the
// command stops cleanly by itself and ends with its own final line. While the headset is being
// written the request is held: the user is told that stopping now may leave the headset in
// its download mode, and the work goes on. A further request, or one that comes where the
// command has no stop hook (a question on standard input, a short read-only command), ends
// the process at once: the final line is written, the temporary files are removed, and the
// status is 128 + the signal number.
#include <functional>
#include <string>

#include "app/headless_update.hpp"
#include "cli/terminal_output.hpp"
#include "platform/http_client.hpp"
#include "platform/interrupts.hpp"
#include "platform/temporaries.hpp"  // what an ending at once removes

namespace zr::cli {

enum class stop_reply {
  stopping,  // the command ends by itself, soon
  held,      // the headset is being written: the work goes on
};

struct interrupt_hooks {
  // The first request; empty: the process ends at once.
  std::function<stop_reply()> request_stop;
  // Writes the final line when the process ends at once.
  std::function<void(interrupt_kind)> final_line;
  // False: further requests are ignored while the command stops (it would leave a partly
  // written file that only it can name).
  bool repeat_ends_at_once = true;
};

// One per process, made first in main(): catches the requests and runs the waiting thread.
class interrupt_watch {
 public:
  interrupt_watch();
  ~interrupt_watch();
  interrupt_watch(const interrupt_watch&) = delete;
  interrupt_watch& operator=(const interrupt_watch&) = delete;
};

// The hooks of the part of a command that runs now; the previous ones come back at the end.
class interrupt_scope {
 public:
  explicit interrupt_scope(interrupt_hooks hooks);
  ~interrupt_scope();
  interrupt_scope(const interrupt_scope&) = delete;
  interrupt_scope& operator=(const interrupt_scope&) = delete;

 private:
  interrupt_hooks previous_;
};

// The first request that came; none while none has.
interrupt_kind first_interrupt();
// The command is about to write its own final line. False when an ending at once has written
// one already (the process is ending then). While a claim lives, an ending at once waits (a
// little) for the line to be written, so that it is never cut off.
class final_line_claim {
 public:
  explicit final_line_claim(bool granted) : granted_(granted) {}
  ~final_line_claim();
  final_line_claim(final_line_claim&& other) noexcept : granted_(other.granted_) { other.granted_ = false; }
  final_line_claim(const final_line_claim&) = delete;
  final_line_claim& operator=(const final_line_claim&) = delete;
  final_line_claim& operator=(final_line_claim&&) = delete;
  explicit operator bool() const { return granted_; }

 private:
  bool granted_;
};
final_line_claim claim_final_line();

// The final line of an interrupted command, in every output form: "Interrupted: ...", with
// --json the result object with the outcome "interrupted", what the headset may be left in
// (left out when empty), and the signal. Its "result" is `code` when that is a failure, else
// the exit status (128 + the signal number).
void report_interrupted(terminal_output& out, interrupt_kind kind, int code, const std::string& headset_state,
                        const std::string& text, json_object extra = {});

// The hooks of a command that runs the update flow (`command`: "update", "check"): the first
// request stops it through `stop`, or is held while the headset is written (and says so).
interrupt_hooks flow_interrupt_hooks(terminal_output& out, headless_stop& stop, const std::string& command);
// Hooks for a part that has no way to stop by itself and writes nothing to the headset.
interrupt_hooks read_only_interrupt_hooks(terminal_output& out, const std::string& command);
// The final line of a flow that ended interrupted.
void report_flow_interrupted(terminal_output& out, const headless_result& r, const headless_stop& stop,
                             const std::string& command, json_object extra = {});

// An HTTP client that cancels every transfer once an interrupt has come (within a second,
// also while the server sends nothing), so a fetch ends and removes what it was writing.
class interrupt_cancelling_http_client final : public http_client {
 public:
  explicit interrupt_cancelling_http_client(http_client& inner) : inner_(inner) {}
  http_result get(const http_request& request) override;
  void prepare_body_buffer(void* data, std::size_t size) override { inner_.prepare_body_buffer(data, size); }

 private:
  http_client& inner_;
};

}  // namespace zr::cli
