// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's opener on Windows: the shell's "open" verb on the file, with no command line
// in between, so no character of a path can become a command.
#include "platform/opener.hpp"

#include <windows.h>
// Needs the types of <windows.h> before it.
#include <shellapi.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/windows/wide_text.hpp"

namespace zr {

namespace {

class shell_opener final : public file_opener {
 public:
  bool open_file(const std::string& path, std::string& error) override {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(win::widen(path), ec);
    if (ec || absolute.empty()) {
      error = "the installer's path could not be resolved";
      return false;
    }
    const std::wstring file = absolute.wstring();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) {
      error = "the desktop could not open the file: " + win::error_message(::GetLastError());
      return false;
    }
    return true;
  }
};

}  // namespace

file_opener& system_file_opener() {
  static shell_opener opener;
  return opener;
}

}  // namespace zr
