// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/executable_path.hpp"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/wide_text.hpp"

namespace zr {

std::string executable_directory() {
  // GetModuleFileNameW cuts a long path to the buffer and says so only by filling it.
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      std::wstring path(buf.data(), n);
      const std::size_t cut = path.find_last_of(L"\\/");
      if (cut == std::wstring::npos) return {};
      // "C:\prog.exe" lives in "C:\", a root keeps its separator.
      if (cut == 2 && path[1] == L':') return win::narrow(path.substr(0, 3));
      return win::narrow(path.substr(0, cut));
    }
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace zr
