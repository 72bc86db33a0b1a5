// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

namespace zr {

// Asks the system about the terminal behind the standard streams; console_session has no state to
// save here.
bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

int stdout_columns() {
  winsize size{};
  // A pipe or file has no window size, so the answer is then 0 columns.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

struct console_session::saved {};

console_session::console_session() = default;
console_session::~console_session() = default;

}  // namespace zr
