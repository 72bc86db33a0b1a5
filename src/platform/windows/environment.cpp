// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/environment.hpp"

#include <windows.h>

#include <cstdlib>

#include "platform/windows/wide_text.hpp"

namespace zr {

void set_environment_variable(const std::string& name, const std::string& value) {
  // The C library keeps a copy of its own for getenv(), the system one for the programs this
  // one starts: both are set. An empty value removes the variable from both.
  const std::wstring wide_name = win::widen(name);
  const std::wstring wide_value = win::widen(value);
  ::_wputenv_s(wide_name.c_str(), wide_value.c_str());
  ::SetEnvironmentVariableW(wide_name.c_str(), value.empty() ? nullptr : wide_value.c_str());
}

std::optional<std::string> environment_variable(const std::string& name) {
  const wchar_t* value = ::_wgetenv(win::widen(name).c_str());
  if (value == nullptr) return std::nullopt;
  return win::narrow(value);
}

}  // namespace zr
