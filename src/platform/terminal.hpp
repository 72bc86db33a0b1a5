#pragma once
// Whether the front end's standard output is an interactive terminal (a redrawn progress bar)
// or a pipe or file (plain lines).
namespace zr {

bool stdout_is_terminal();

}  // namespace zr
