// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal.hpp"

#include <windows.h>

#include "platform/windows/system_calls.hpp"

namespace zr {

namespace {

constexpr DWORD kStreams[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// A console that takes escape sequences; _isatty() would say yes to the NUL device too.
bool is_escape_console(DWORD stream) {
  DWORD mode = 0;
  if (!win::calls().get_console_mode(win::calls().get_std_handle(stream), &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

bool stdout_is_terminal() { return is_escape_console(STD_OUTPUT_HANDLE); }
bool stderr_is_terminal() { return is_escape_console(STD_ERROR_HANDLE); }

int stdout_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

struct console_session::saved {
  UINT code_page = 0;  // 0: the code page was left as it was
  DWORD modes[2] = {};
  bool modes_set[2] = {};
};

console_session::console_session() : saved_(std::make_unique<saved>()) {
  const win::system_calls& sys = win::calls();
  // 0 without a console: the program's output then goes to files and pipes as UTF-8 bytes.
  const UINT code_page = sys.get_console_output_cp();
  if (code_page != 0 && code_page != CP_UTF8 && sys.set_console_output_cp(CP_UTF8)) saved_->code_page = code_page;
  for (int i = 0; i < 2; ++i) {
    const HANDLE handle = sys.get_std_handle(kStreams[i]);
    DWORD mode = 0;
    if (!sys.get_console_mode(handle, &mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) continue;
    // A console too old for the flag refuses it: its stream stays one of plain lines.
    if (sys.set_console_mode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      saved_->modes[i] = mode;
      saved_->modes_set[i] = true;
    }
  }
}

console_session::~console_session() {
  const win::system_calls& sys = win::calls();
  for (int i = 0; i < 2; ++i)
    if (saved_->modes_set[i]) sys.set_console_mode(sys.get_std_handle(kStreams[i]), saved_->modes[i]);
  if (saved_->code_page != 0) sys.set_console_output_cp(saved_->code_page);
}

}  // namespace zr
