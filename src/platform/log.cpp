// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/log.hpp"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace zr {

namespace {
// Routes diagnostic text to two replaceable sinks, the log and the debug channel, each held in its
// own global slot. The printf-style functions format the whole line into a string first and hand
// it to the current sink in one flushed write; log_partial passes its text on unformatted and
// unflushed. Until a sink is set, log lines go to standard output and debug lines are dropped.
stdout_log_sink g_stdout;
null_log_sink g_null;
service_slot<log_sink> g_log{&g_stdout};
service_slot<log_sink> g_debug{&g_null};

void write_to(FILE* f, std::string_view text, bool flush) {
  std::fwrite(text.data(), 1, text.size(), f);
  if (flush) std::fflush(f);
}

std::string vformat(const char* fmt, va_list ap) {
  char small[512];
  va_list copy;
  // The first vsnprintf uses up its argument list, so working on a copy leaves ap fresh for the
  // second pass.
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  // n leaves out the terminating zero: 511 characters still fit in small, while 512 need the
  // second pass with 513 bytes.
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::vector<char> big(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  return std::string(big.data(), static_cast<std::size_t>(n));
}
}  // namespace

void stdout_log_sink::write(std::string_view text, bool flush) { write_to(stdout, text, flush); }
void stderr_log_sink::write(std::string_view text, bool flush) { write_to(stderr, text, flush); }

void capture_log_sink::write(std::string_view text, bool) {
  std::lock_guard lock(mutex_);
  text_.append(text);
}

std::string capture_log_sink::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void capture_log_sink::clear() {
  std::lock_guard lock(mutex_);
  text_.clear();
}

log_sink* set_log_sink(log_sink* sink) { return g_log.set(sink); }
log_sink* set_debug_sink(log_sink* sink) { return g_debug.set(sink); }
log_sink& current_log() { return g_log.get(); }
log_sink& current_debug_log() { return g_debug.get(); }

void log_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string line = vformat(fmt, ap);
  va_end(ap);
  current_log().write(line, true);
}

void log_partial(std::string_view text) { current_log().write(text, false); }

void debug_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string line = vformat(fmt, ap);
  va_end(ap);
  current_debug_log().write(line, true);
}

}  // namespace zr
