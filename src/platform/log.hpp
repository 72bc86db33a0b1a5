// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device library's diagnostic lines. They go to standard output by default, one flush per
// line; a front end may redirect them (JSON mode sends them to standard error) and tests
// capture them. One family writes debug lines to a separate channel.
#include <mutex>
#include <string>
#include <string_view>

#include "platform/service.hpp"

namespace zr {

class log_sink {
 public:
  virtual ~log_sink() = default;
  // text is a whole line (with its newline) when flush is true, or a partial line such as
  // the report framing's progress dot when false.
  virtual void write(std::string_view text, bool flush) = 0;
};

class stdout_log_sink final : public log_sink {
 public:
  void write(std::string_view text, bool flush) override;
};

class stderr_log_sink final : public log_sink {
 public:
  void write(std::string_view text, bool flush) override;
};

// Discards everything; the default of the debug channel.
class null_log_sink final : public log_sink {
 public:
  void write(std::string_view, bool) override {}
};

// Keeps everything written, for tests.
class capture_log_sink final : public log_sink {
 public:
  void write(std::string_view text, bool flush) override;
  std::string text() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

log_sink* set_log_sink(log_sink* sink);
log_sink* set_debug_sink(log_sink* sink);
log_sink& current_log();
log_sink& current_debug_log();

using scoped_log_sink = scoped_service<log_sink, set_log_sink>;
using scoped_debug_sink = scoped_service<log_sink, set_debug_sink>;

// printf-style diagnostic line, flushed.
void log_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Partial line, not flushed.
void log_partial(std::string_view text);
// printf-style line on the debug channel.
void debug_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zr
