// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/terminal_output.hpp"

#include <algorithm>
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

// The bar's width where the terminal's is unknown, and its bounds where it is known.
constexpr int kFullBarWidth = 30;
constexpr int kMaxBarWidth = 50;
constexpr int kMinBarWidth = 5;
// Below this the sizes give way to the bar.
constexpr int kBarBeforeSizes = 10;

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

int text_columns(std::string_view text) {
  int n = 0;
  for (char c : text) n += continuation_byte(c) ? 0 : 1;
  return n;
}

// At most `columns` characters (0: all), never cutting a UTF-8 sequence.
std::string cut_to_columns(std::string text, int columns) {
  if (columns <= 0) return text;
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continuation_byte(text[i])) continue;
    if (n == columns) {
      text.resize(i);
      break;
    }
    ++n;
  }
  return text;
}

// The percentage that a line of in-place progress ends with ("Progress:  40%"), or -1.
int trailing_percent(std::string_view line) {
  if (line.empty() || line.back() != '%') return -1;
  int value = 0;
  int scale = 1;
  std::size_t i = line.size() - 1;
  int digits = 0;
  while (i > 0 && digits < 3 && line[i - 1] >= '0' && line[i - 1] <= '9') {
    value += (line[i - 1] - '0') * scale;
    scale *= 10;
    --i;
    ++digits;
  }
  return digits > 0 ? value : -1;
}

}  // namespace

terminal_output::terminal_output(output_mode mode)
    : mode_(mode), columns_(&stdout_columns), err_terminal_(stderr_is_terminal()), now_(&steady_ms) {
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

void terminal_output::hold_status(bool held) {
  std::lock_guard lock(mutex_);
  status_held_ = held;
  if (!held) activity_locked();
}

output_mode choose_output_mode(bool json) {
  if (json) return output_mode::json;
  return stdout_is_terminal() ? output_mode::bar : output_mode::plain;
}

std::string progress_bar_line(std::string_view label, std::uint64_t done, std::uint64_t total, int columns) {
  const int percent = total ? static_cast<int>(done >= total ? 100 : done * 100 / total) : -1;
  std::string amount;
  std::string sizes;
  if (percent >= 0) {
    char pct[16];
    std::snprintf(pct, sizeof pct, "%3d%%", percent);
    amount = pct;
    sizes = "  " + format_size(done) + " / " + format_size(total);
  } else {
    amount = format_size(done);
  }
  auto line = [&](int width, bool with_sizes) {
    const int filled = percent >= 0 ? percent * width / 100 : 0;
    return std::string(label) + " [" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '-') + "] " + amount + (with_sizes ? sizes : "");
  };
  if (columns <= 0) return line(kFullBarWidth, true);
  // Room for the longest the numbers get, so the bar keeps its width while they grow.
  const int fixed = text_columns(label) + 4 + std::max(text_columns(amount), percent >= 0 ? 4 : 10);
  const int sizes_room =
      percent >= 0 ? 5 + 2 * static_cast<int>(std::max(format_size(total).size(), format_size(done).size())) : 0;
  int width = columns - fixed - sizes_room;
  bool with_sizes = sizes_room > 0;
  if (with_sizes && width < kBarBeforeSizes) {
    with_sizes = false;
    width = columns - fixed;
  }
  if (width >= kMinBarWidth) return line(std::min(width, kMaxBarWidth), with_sizes);
  return cut_to_columns(std::string(label) + " " + amount, columns);
}

std::string terminal_output::bar_text_locked(int columns) const {
  return progress_bar_line(bar_label_, bar_done_, bar_total_, columns);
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

void terminal_output::render_live_locked() {
  if (mode_ != output_mode::bar || status_held_) return;
  // Asked at every redraw, so a resized terminal gets lines of its new width. A line as wide as
  // the terminal would wrap on some of them: one column stays free.
  const int columns = columns_ ? columns_() : 0;
  const int room = columns > 1 ? columns - 1 : 0;
  const std::int64_t now = now_();
  const bool quiet = !finished_ && now - last_activity_ms_ >= kQuietMs;
  std::string wanted;
  if (!bar_.empty()) {
    std::string suffix = quiet ? "  (no progress for " + seconds_text(now - bar_since_ms_) + ")" : "";
    // A narrow terminal keeps the bar and only the seconds.
    const int bar_least = text_columns(bar_label_) + 4 + 4 + kMinBarWidth;
    if (quiet && room > 0 && room - text_columns(suffix) < bar_least)
      suffix = " (" + seconds_text(now - bar_since_ms_) + ")";
    const int suffix_columns = text_columns(suffix);
    wanted = bar_text_locked(room == 0 ? 0 : std::max(room - suffix_columns, 1)) + suffix;
  } else if (!diag_line_.empty()) {
    const std::string suffix = quiet ? " (" + seconds_text(now - diag_since_ms_) + ")" : "";
    const int suffix_columns = text_columns(suffix);
    wanted = (room == 0 ? diag_line_ : cut_to_columns(diag_line_, std::max(room - suffix_columns, 1))) + suffix;
  } else if (quiet && !phase_text_.empty()) {
    wanted = phase_text_ + " " + seconds_text(now - phase_since_ms_);
  }
  wanted = cut_to_columns(std::move(wanted), room);
  if (wanted == live_) return;
  write_out("\r" + wanted + "\033[K");
  live_ = wanted;
}

void terminal_output::commit_bar_locked() {
  if (bar_.empty()) return;
  const int columns = mode_ == output_mode::bar && columns_ ? columns_() : 0;
  std::string bar = bar_text_locked(columns > 1 ? columns - 1 : 0);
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
      const std::string bar = progress_bar_line(label, done, total, 0);
      // A finished transfer's bar stays on screen; so does one that another transfer replaces.
      if (what != bar_what_) commit_bar_locked();
      activity_locked();
      if (bar != bar_) bar_since_ms_ = last_activity_ms_;
      bar_ = bar;
      bar_what_ = what;
      bar_label_ = label;
      bar_done_ = done;
      bar_total_ = total;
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
    flush_piped_diagnostic_locked();
    json_object r = extra;
    r.add("event", "result").add("result", code).add("message", meaning);
    write_out(r.str() + "\n");
    closed_ = true;
    return;
  }
  final_line_locked((code == 0 ? "Result 0: " : "Failed with result " + std::to_string(code) + ": ") +
                    std::string(meaning));
}

void terminal_output::interrupted(int code, std::string_view text, const json_object& extra) {
  std::lock_guard lock(mutex_);
  if (mode_ == output_mode::json) {
    flush_piped_diagnostic_locked();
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

void terminal_output::diagnostic(std::string_view text, bool /*flush*/) {
  std::lock_guard lock(mutex_);
  switch (mode_) {
    case output_mode::json:
      // A terminal draws the in-place percentages itself.
      if (err_terminal_)
        write_err(text);
      else
        piped_diagnostic_locked(text);
      return;
    case output_mode::plain:
    case output_mode::bar:
      // Lines are assembled first: the in-place percentages of the transfers arrive as
      // backspaces, which would garble a pipe and the bar alike.
      activity_locked();
      for (char c : text) {
        if (c == '\b') {
          if (!diag_line_.empty()) diag_line_.pop_back();
        } else if (c == '\n') {
          std::string line = std::move(diag_line_);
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

void terminal_output::piped_diagnostic_locked(std::string_view text) {
  for (char c : text) {
    if (c == '\b') {
      if (!err_line_.empty()) err_line_.pop_back();
    } else if (c == '\n') {
      // A line whose last percentage was printed already ends there.
      if (err_tenth_ < 0 || err_line_ != err_printed_) write_err(err_line_ + "\n");
      err_line_.clear();
      err_printed_.clear();
      err_tenth_ = -1;
    } else if (c != '\r') {
      err_line_ += c;
    }
  }
  const int percent = trailing_percent(err_line_);
  if (percent < 0 || percent / 10 == err_tenth_) return;
  write_err(err_line_ + "\n");
  err_printed_ = err_line_;
  err_tenth_ = percent / 10;
}

void terminal_output::flush_piped_diagnostic_locked() {
  if (!err_line_.empty() && (err_tenth_ < 0 || err_line_ != err_printed_)) write_err(err_line_ + "\n");
  err_line_.clear();
  err_printed_.clear();
  err_tenth_ = -1;
}

}  // namespace zr::cli
