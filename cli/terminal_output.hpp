// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the updater shows while it works, in one of three forms: a redrawn progress bar on a
// terminal, plain lines when the output is piped, or JSON lines (one event per line, then one
// result object) with the diagnostic lines moved to standard error. Every call may come from
// a worker thread; the object serialises them.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/json_text.hpp"
#include "platform/log.hpp"

namespace zr::cli {

enum class output_mode { bar, plain, json };

// Picks the mode: json when asked, bar when standard output is a terminal, plain otherwise.
output_mode choose_output_mode(bool json);

class terminal_output {
 public:
  // out receives the events and results (standard output in the program, a string in tests).
  explicit terminal_output(output_mode mode);
  ~terminal_output();
  terminal_output(const terminal_output&) = delete;
  terminal_output& operator=(const terminal_output&) = delete;
  output_mode mode() const { return mode_; }

  // Bar mode: a thread that calls tick() twice a second, so that a wait shows its seconds.
  void start_status_ticker();
  // Bar mode: once nothing has been written for kQuietMs, the bottom line shows the step that
  // is waiting (the bar, the diagnostic line being assembled, or else the phase) with the
  // seconds it has lasted, redrawn in place. Other modes ignore it.
  void tick();
  static constexpr std::int64_t kQuietMs = 2000;
  // Bar mode: while the program waits for the user's answer the ticker draws nothing, so what
  // the user types stays visible; the quiet time starts afresh when the wait ends.
  void hold_status(bool held);

  // A step of the flow ("Detecting the headset", ...); json: {"event":"phase","phase":id}.
  void phase(std::string_view id, std::string_view text);
  // A bar for the named transfer; total 0 when unknown.
  void progress(std::string_view what, std::string_view label, std::uint64_t done, std::uint64_t total);
  // The button prompt of an update procedure, and its end.
  void prompt(std::string_view text, std::string_view button);
  void prompt_done();
  // A line of information ("Firmware version: 1.2").
  void info(std::string_view text);
  // Something the user should know that does not change the result ("warning: ..." on
  // standard error; json: {"event":"warning","message":text}).
  void warning(std::string_view text);
  // A finished JSON object of the command (json mode); other modes ignore it.
  void json_event(const json_object& event);
  // The last line: result code and its meaning.
  void result(int code, std::string_view meaning, const json_object& extra = {});
  // The last line of an interrupted command: "Interrupted: " and the text; json: the result
  // object as above.
  void interrupted(int code, std::string_view text, const json_object& extra);

  // A diagnostic line of the device library. Bar mode assembles lines (applying the
  // backspaces of the in-place percentages) and prints them above the bar.
  void diagnostic(std::string_view text, bool flush);

  // For tests: everything written to standard output and standard error, which then count as
  // no terminal (columns unknown, standard error piped) until the setters below say otherwise.
  void capture_for_test(std::string* out, std::string* err) {
    out_capture_ = out;
    err_capture_ = err;
    columns_ = [] { return 0; };
    err_terminal_ = false;
  }
  // For tests: the milliseconds the quiet time is measured in (a steady clock by default).
  void set_time_source_for_test(std::function<std::int64_t()> now) { now_ = std::move(now); }
  // For tests: the terminal's columns (asked at every redraw; 0 unknown) and whether standard
  // error is a terminal.
  void set_columns_source_for_test(std::function<int()> columns) { columns_ = std::move(columns); }
  void set_stderr_terminal_for_test(bool terminal) { err_terminal_ = terminal; }

 private:
  void write_out(std::string_view text);
  void write_err(std::string_view text);
  // Bar mode keeps one live line at the bottom: the bar, or else the diagnostic line being
  // assembled. Permanent lines go above it.
  void permanent_line_locked(const std::string& line);
  void render_live_locked();
  void commit_bar_locked();
  void activity_locked() { last_activity_ms_ = now_(); }
  void final_line_locked(const std::string& line);
  // The bar of the transfer in progress, fitted to `columns` (0: unknown, the full bar).
  std::string bar_text_locked(int columns) const;
  // JSON mode with standard error piped: whole lines, an in-place percentage once per tenth.
  void piped_diagnostic_locked(std::string_view text);
  void flush_piped_diagnostic_locked();

  output_mode mode_;
  std::mutex mutex_;
  std::string bar_;  // the bar of the transfer in progress (bar mode) at full width, empty when none
  std::string bar_what_;
  std::string bar_label_;
  std::uint64_t bar_done_ = 0;
  std::uint64_t bar_total_ = 0;
  std::function<int()> columns_;
  bool err_terminal_ = false;
  bool status_held_ = false;
  std::string err_line_;     // JSON mode, piped: the diagnostic line being assembled
  std::string err_printed_;  // ... the part of it printed last
  int err_tenth_ = -1;       // ... the tenth of the percentage printed last
  std::string live_;         // what the bottom line shows now (bar mode)
  std::string diag_line_;    // a diagnostic line being assembled (bar mode)
  std::string last_plain_;   // plain mode: last progress line printed, to print only changes
  int last_plain_step_ = -1;
  std::string last_plain_what_;
  std::string* out_capture_ = nullptr;
  std::string* err_capture_ = nullptr;

  std::function<std::int64_t()> now_;
  std::int64_t last_activity_ms_ = 0;  // the last write other than a status redraw
  std::int64_t bar_since_ms_ = 0;      // the bar's last change
  std::int64_t diag_since_ms_ = 0;     // the first character of the diagnostic line
  std::int64_t phase_since_ms_ = 0;
  std::string phase_text_;
  bool finished_ = false;  // the result is out: nothing more is drawn
  bool closed_ = false;    // the final line is out: a worker that still reports writes nothing

  std::thread ticker_;
  std::condition_variable ticker_wake_;
  bool stop_ticker_ = false;
};

// A failed update's final text: the library's own text, then what the code means at that point
// in plain words and what to do ("Unable to read (the headset stopped answering); reconnect
// the headset and try again"). For families that give -13 for every container they refuse,
// -13 is said as what it is there: the container is not for this headset or is damaged.
std::string explain_update_failure(int code, std::string_view library_text, bool container_failures_are_mismatch);

// The device library's diagnostic output, routed through a terminal_output.
class diagnostic_sink final : public log_sink {
 public:
  explicit diagnostic_sink(terminal_output& out) : out_(out) {}
  void write(std::string_view text, bool flush) override { out_.diagnostic(text, flush); }

 private:
  terminal_output& out_;
};

// "1.2 MiB" style sizes for the bar.
std::string format_size(std::uint64_t bytes);

// The bar line of a transfer ("Image 0 [####------]  40%  40.0 KiB / 100.0 KiB") in at most
// `columns` characters: the sizes go first, then the bar narrows; 0 draws it at full width.
std::string progress_bar_line(std::string_view label, std::uint64_t done, std::uint64_t total, int columns);

}  // namespace zr::cli
