// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the front end's standard output is an interactive terminal (a redrawn progress bar)
// or a pipe or file (plain lines), and how wide the terminal is.
namespace zr {

bool stdout_is_terminal();
bool stderr_is_terminal();
// The columns of the terminal on standard output now (it may have been resized since the last
// call); 0 when standard output is no terminal or does not say.
int stdout_columns();

}  // namespace zr
