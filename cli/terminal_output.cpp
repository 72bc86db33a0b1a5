/*
 * Turns calls from the command flow and from worker threads into terminal text, piped lines or
 * JSON events, chosen once by the mode. Public calls take the mutex, and the helpers ending in
 * _locked, like write_out and write_err, expect it to be held already. In bar mode one live line
 * is kept at the bottom: a permanent line erases it, is printed, and the live line is drawn again
 * below. A final line closes the object, after which both writers drop what they are given. The
 * second half builds the closing text of a failed update from a table keyed by result code.
 */
#include "cli/terminal_output.hpp"

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "platform/terminal.hpp"

namespace zr::cli {

namespace {

// A steady clock is not moved by changes to the system time, so differences between two readings
// stay true; a single reading means nothing by itself.
std::int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Whole seconds, rounded down: 2999 ms gives "2 s". Redraws half a second apart therefore often
// produce the same text, which render_live_locked does not write again.
std::string seconds_text(std::int64_t ms) { return std::to_string(ms / 1000) + " s"; }

}  // namespace

// All the time marks start at the same reading, so the quiet time counts from construction and not
// from the clock's zero.
terminal_output::terminal_output(output_mode mode) : mode_(mode), now_(&steady_ms) {
  last_activity_ms_ = bar_since_ms_ = diag_since_ms_ = phase_since_ms_ = now_();
}

// The flag is set under the mutex so that the ticker cannot miss it between its check and its
// wait. The lock must be released before the join, because the ticker needs the mutex to leave its
// wait.
terminal_output::~terminal_output() {
  {
    std::lock_guard lock(mutex_);
    stop_ticker_ = true;
  }
  ticker_wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void terminal_output::start_status_ticker() {
  // The joinable test makes a second call harmless: assigning to a std::thread that is still
  // running would end the program.
  if (mode_ != output_mode::bar || ticker_.joinable()) return;
  ticker_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stop_ticker_) {
      // An early or spurious wake costs only one extra tick, and the destructor's notify spares it
      // the rest of the half second.
      ticker_wake_.wait_for(lock, std::chrono::milliseconds(500));
      if (stop_ticker_) break;
      // tick() takes the same mutex, which is not recursive, so holding it here would deadlock. A
      // stop requested while it is released is seen by the loop condition.
      lock.unlock();
      tick();
      lock.lock();
    }
  });
}

void terminal_output::tick() {
  std::lock_guard lock(mutex_);
  if (mode_ != output_mode::bar || finished_) return;
  render_live_locked();
}

output_mode choose_output_mode(bool json) {
  if (json) return output_mode::json;
  return stdout_is_terminal() ? output_mode::bar : output_mode::plain;
}

std::string format_size(std::uint64_t bytes) {
  char buf[32];
  if (bytes >= 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  else if (bytes >= 1024)
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  else
    std::snprintf(buf, sizeof buf, "%" PRIu64 " B", bytes);
  return buf;
}

void terminal_output::write_out(std::string_view text) {
  if (closed_) return;
  if (out_capture_) {
    out_capture_->append(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  // The live line has no newline, so without the flush it could stay in the buffer and not appear.
  std::fflush(stdout);
}

void terminal_output::write_err(std::string_view text) {
  if (closed_) return;
  if (err_capture_) {
    err_capture_->append(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void terminal_output::permanent_line_locked(const std::string& line) {
  if (mode_ != output_mode::bar) {
    write_out(line + "\n");
    return;
  }
  if (!live_.empty()) write_out("\r\033[K");
  // Marks the bottom line as empty, so that render_live_locked sees a difference and draws the
  // live text again below the new line.
  live_.clear();
  write_out(line + "\n");
  render_live_locked();
}

// Works out what the bottom line should say and writes it only if it differs from what is shown.
// The bar wins over the diagnostic line. It leaves last_activity_ms_ alone, since a redraw that
// counted as activity would end the quiet time it reports.
void terminal_output::render_live_locked() {
  if (mode_ != output_mode::bar) return;
  std::string wanted = bar_.empty() ? diag_line_ : bar_;
  const std::int64_t now = now_();
  // After the quiet time the waiting step shows its own age, not the length of the silence. A bar
  // last changed at 0 ms but reported again unchanged at 5000 ms says "no progress for 7 s" at
  // 7000 ms.
  if (!finished_ && now - last_activity_ms_ >= kQuietMs) {
    if (!bar_.empty())
      wanted += "  (no progress for " + seconds_text(now - bar_since_ms_) + ")";
    else if (!diag_line_.empty())
      wanted += " (" + seconds_text(now - diag_since_ms_) + ")";
    else if (!phase_text_.empty())
      wanted = phase_text_ + " " + seconds_text(now - phase_since_ms_);
  }
  if (wanted == live_) return;
  // The new text overwrites the old from the first column, and the erase after it removes the tail
  // of a longer predecessor.
  write_out("\r" + wanted + "\033[K");
  live_ = wanted;
}

// Turns the current bar into a permanent line. The members are emptied before printing, because
// permanent_line_locked redraws from bar_ and would otherwise show the bar a second time below its
// own copy.
void terminal_output::commit_bar_locked() {
  if (bar_.empty()) return;
  std::string bar = std::move(bar_);
  bar_.clear();
  bar_what_.clear();
  permanent_line_locked(bar);
}

void terminal_output::phase(std::string_view id, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (mode_ == output_mode::json) {
    write_out(json_object().add("event", "phase").add("phase", id).add("text", text).str() + "\n");
    return;
  }
  // The old bar goes out first so that it stands above the new phase's line.
  commit_bar_locked();
  // Forgetting the last transfer lets the next one print its first line even if it has the same
  // name and step as the one before.
  last_plain_what_.clear();
  activity_locked();
  phase_text_ = text;
  phase_since_ms_ = last_activity_ms_;
  permanent_line_locked(std::string(text));
}

void terminal_output::progress(std::string_view what, std::string_view label, std::uint64_t done, std::uint64_t total) {
  std::lock_guard lock(mutex_);
  // A total of 0 gives -1, meaning unknown. Otherwise the result is capped at 100: 1 MiB of 4 MiB
  // gives 25, and more than the total still gives 100.
  int percent = total ? static_cast<int>(done >= total ? 100 : done * 100 / total) : -1;
  switch (mode_) {
    case output_mode::json: {
      // One event per percent step keeps the stream readable for a 4 MiB transfer.
      if (what == last_plain_what_ && percent == last_plain_step_ && percent >= 0) return;
      last_plain_what_ = what;
      last_plain_step_ = percent;
      json_object e;
      e.add("event", "progress").add("what", what).add("label", label).add("done", done);
      if (total) e.add("total", total).add("percent", percent);
      write_out(e.str() + "\n");
      return;
    }
    case output_mode::plain: {
      // Piped output: a line at every tenth, never a redraw.
      int step = percent >= 0 ? percent / 10 : -1;
      if (what == last_plain_what_ && step == last_plain_step_) return;
      last_plain_what_ = what;
      last_plain_step_ = step;
      std::string line = std::string(label) + ": " + format_size(done);
      if (total) line += " of " + format_size(total) + " (" + std::to_string(percent) + "%)";
      write_out(line + "\n");
      return;
    }
    case output_mode::bar: {
      constexpr int kWidth = 30;
      // Rounded down: 45% fills 13 of the 30 places and leaves 17 dashes, so the bar is full only
      // at 100%.
      int filled = percent >= 0 ? percent * kWidth / 100 : 0;
      std::string bar = std::string(label) + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                        std::string(static_cast<std::size_t>(kWidth - filled), '-') + "] ";
      if (percent >= 0) {
        char pct[16];
        std::snprintf(pct, sizeof pct, "%3d%%", percent);
        bar += pct;
        bar += "  " + format_size(done) + " / " + format_size(total);
      } else {
        bar += format_size(done);
      }
      // A finished transfer's bar stays on screen; so does one that another transfer replaces.
      if (what != bar_what_) commit_bar_locked();
      activity_locked();
      // Only a changed bar restarts its age; a repeated identical report counts as activity but
      // not as progress.
      if (bar != bar_) bar_since_ms_ = last_activity_ms_;
      bar_ = bar;
      bar_what_ = what;
      // Committing clears bar_, so the finished bar scrolls up with later lines and no longer
      // gains a quiet-time note.
      if (percent == 100) {
        commit_bar_locked();
        return;
      }
      render_live_locked();
      return;
    }
  }
}

void terminal_output::prompt(std::string_view text, std::string_view button) {
  std::lock_guard lock(mutex_);
  if (mode_ == output_mode::json) {
    write_out(json_object().add("event", "prompt").add("button", button).add("text", text).str() + "\n");
    return;
  }
  activity_locked();
  permanent_line_locked(">> " + std::string(text));
}

void terminal_output::prompt_done() {
  std::lock_guard lock(mutex_);
  if (mode_ == output_mode::json) {
    write_out(json_object().add("event", "prompt_done").str() + "\n");
    return;
  }
  activity_locked();
  permanent_line_locked(">> Button prompt closed.");
}

void terminal_output::info(std::string_view text) {
  std::lock_guard lock(mutex_);
  // Free text would break the stream of JSON lines; commands send the same facts through
  // json_event.
  if (mode_ == output_mode::json) return;
  activity_locked();
  permanent_line_locked(std::string(text));
}

void terminal_output::warning(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  if (mode_ == output_mode::json) {
    write_out(json_object().add("event", "warning").add("message", text).str() + "\n");
    return;
  }
  activity_locked();
  // The live line shares the terminal: cleared first, drawn again below the warning.
  if (mode_ == output_mode::bar && !live_.empty()) write_out("\r\033[K");
  live_.clear();
  write_err("warning: " + std::string(text) + "\n");
  render_live_locked();
}

void terminal_output::json_event(const json_object& event) {
  std::lock_guard lock(mutex_);
  if (mode_ == output_mode::json) write_out(event.str() + "\n");
}

void terminal_output::result(int code, std::string_view meaning, const json_object& extra) {
  std::lock_guard lock(mutex_);
  if (mode_ == output_mode::json) {
    json_object r = extra;
    r.add("event", "result").add("result", code).add("message", meaning);
    write_out(r.str() + "\n");
    // Set after the write, since write_out drops everything once it is true.
    closed_ = true;
    return;
  }
  final_line_locked((code == 0 ? "Result 0: " : "Failed with result " + std::to_string(code) + ": ") +
                    std::string(meaning));
}

void terminal_output::interrupted(int code, std::string_view text, const json_object& extra) {
  std::lock_guard lock(mutex_);
  if (mode_ == output_mode::json) {
    json_object r = extra;
    r.add("event", "result").add("result", code).add("message", text);
    write_out(r.str() + "\n");
    closed_ = true;
    return;
  }
  // The terminal echoes the keypress ("^C") where the cursor stands: the line starts afresh.
  if (mode_ == output_mode::bar && live_.empty()) write_out("\r\033[K");
  final_line_locked("Interrupted: " + std::string(text));
}

void terminal_output::final_line_locked(const std::string& line) {
  // Set first, so that the redraws made while the remaining lines go out add no waiting times.
  finished_ = true;
  commit_bar_locked();
  // A diagnostic line still without its newline is printed as it stands, or it would be lost.
  if (!diag_line_.empty()) {
    std::string rest = std::move(diag_line_);
    diag_line_.clear();
    permanent_line_locked(rest);
  }
  permanent_line_locked(line);
  closed_ = true;
}

// Text may arrive in pieces: diag_line_ keeps an unfinished line between calls until its newline
// comes. The flush argument is not needed, as both writers flush each time.
void terminal_output::diagnostic(std::string_view text, bool /*flush*/) {
  std::lock_guard lock(mutex_);
  switch (mode_) {
    case output_mode::json: write_err(text); return;
    case output_mode::plain:
    case output_mode::bar:
      // Lines are assembled first: the in-place percentages of the transfers arrive as
      // backspaces, which would garble a pipe and the bar alike.
      activity_locked();
      for (char c : text) {
        // Each backspace removes one character, so "12%", three backspaces and "13%" leave "13%".
        // On an empty line it does nothing.
        if (c == '\b') {
          if (!diag_line_.empty()) diag_line_.pop_back();
        } else if (c == '\n') {
          std::string line = std::move(diag_line_);
          // Emptied before printing, or the redraw would show the finished line again as the live
          // one.
          diag_line_.clear();
          permanent_line_locked(line);
        } else if (c != '\r') {
          if (diag_line_.empty()) diag_since_ms_ = last_activity_ms_;
          diag_line_ += c;
        }
      }
      render_live_locked();
      return;
  }
}

}  // namespace zr::cli

namespace zr::cli {

namespace {

struct failure_words {
  int code;
  const char* meaning;  // null: the library's text says it plainly already
  const char* todo;
};

constexpr const char* kReconnect = "reconnect the headset and try again";

// What each code means when an update procedure or the version wait after it returns it.
constexpr failure_words kUpdateFailureWords[] = {
    {-1, "the headset did not come back after its restart", "reconnect the headset and run the update again"},
    {-2, "the headset refused a command of the update", kReconnect},
    {-3, "the headset reported an error during the transfer", kReconnect},
    {-4, "the headset refused a value of the update", kReconnect},
    {-5, "the headset could not be written to; the cable or the port may be loose", kReconnect},
    {-6, "the headset stopped answering", kReconnect},
    {-7, "the headset could not be opened for the update", kReconnect},
    {-8, "the headset's second module did not answer", kReconnect},
    {-9, "the headset did not carry out a step, or its button was not held in time",
     "reconnect the headset and try again, holding the button when asked"},
    // The module is inside the headset: a module stuck in its restart comes back only when the
    // headset is switched off and on.
    {-10, "the headset's mesh module did not appear",
     "switch the headset off and on, reconnect it and run the update again"},
    {-11, nullptr, "check that the firmware file can be read, or update from the server's list"},
    // A local file is judged before the update; a container refused here is a downloaded one.
    {-12, "the container is damaged or incomplete", "run the update again to download it anew"},
    {-13, "the firmware is made for another headset", "use the firmware made for this headset"},
    {-14, "the firmware container has the old format, which this headset does not take", "use a current container"},
    {-15, "the headset did not take the new firmware", "reconnect the headset and run the update again"},
    {-17, "the voice-trigger chip was not updated", kReconnect},
    {-18, "the voice-trigger chip was not updated", kReconnect},
    {-19, "the voice-trigger chip did not answer", kReconnect},
    {-20, "the headset did not authenticate", kReconnect},
    {-21, "the headset is not one this updater knows", "check that the headset is a supported model"},
    // A camera that restarted with a new file installs it at its next switch-on, which can take
    // longer than the procedure waits for it.
    {-22, "the headset's camera did not switch on",
     "after a restart the camera installs its new firmware first; wait a minute and run the update again"},
    {-23, "the headset's camera did not restart", kReconnect},
    {-24, "the camera's removable disk was not found",
     "let the desktop mount the camera's disk (a volume with a DCIM folder) and try again"},
    {-25, nullptr, "this headset cannot be updated by this updater"},
    {-30, nullptr,
     "reconnect the headset, check its version with 'zr-updater-cli info' and run the update again if it is "
     "still the old one"},
};

}  // namespace

// The first matching row adds its meaning in brackets, if it has one, and then its advice. The
// mismatch case is tested before the table, whose own row for -13 would name only one of the two
// causes, and it leaves the library's text out.
std::string explain_update_failure(int code, std::string_view library_text, bool container_failures_are_mismatch) {
  if (code == -13 && container_failures_are_mismatch)
    return "the container is not for this headset or is damaged; use the firmware made for this headset, or run the "
           "update again to download it anew";
  std::string text(library_text);
  for (const failure_words& w : kUpdateFailureWords) {
    if (w.code != code) continue;
    if (w.meaning) text += std::string(" (") + w.meaning + ")";
    return text + "; " + w.todo;
  }
  // A code without a row, such as -16, keeps the library's text and gets the general advice.
  return text + "; " + kReconnect;
}

}  // namespace zr::cli
