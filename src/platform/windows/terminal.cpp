#include "platform/terminal.hpp"

#include <io.h>
#include <windows.h>

#include <cstdio>

namespace zr {

bool stdout_is_terminal() { return ::_isatty(_fileno(stdout)) != 0; }
bool stderr_is_terminal() { return ::_isatty(_fileno(stderr)) != 0; }

int stdout_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace zr
