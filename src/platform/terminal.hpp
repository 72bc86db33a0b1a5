// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the front end's standard output is an interactive terminal (a redrawn progress bar)
// or a pipe or file (plain lines), and how wide the terminal is. On Windows a terminal is a
// console that takes escape sequences (a console_session turns them on): the NUL device and
// an old console get plain lines.
#include <memory>

namespace zr {

bool stdout_is_terminal();
bool stderr_is_terminal();
// The columns of the terminal on standard output now (it may have been resized since the last
// call); 0 when standard output is no terminal or does not say.
int stdout_columns();

// While it lives, the console of standard output and standard error shows the program's
// UTF-8 lines as such and takes the escape sequences that redraw a line; what it was set to
// before comes back when it ends. Terminals elsewhere take both already: it does nothing there.
class console_session {
 public:
  console_session();
  ~console_session();
  console_session(const console_session&) = delete;
  console_session& operator=(const console_session&) = delete;

 private:
  struct saved;  // what the console was set to, where there is one to set
  std::unique_ptr<saved> saved_;
};

}  // namespace zr
