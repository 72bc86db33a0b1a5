// SPDX-License-Identifier: GPL-3.0-or-later
// The lock is the lock file opened with no sharing: a second open fails with a sharing
// violation until the holder closes it, and the system closes it when the process ends.
#include "platform/instance_lock.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace zr {

void instance_lock::release() {
  if (handle_ == kNone) return;
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
}

instance_lock::result instance_lock::try_take_at(const std::filesystem::path& file, std::string& error) {
  if (held()) return result::taken;
  const std::string name = win::narrow(file.wstring());
  // Not inherited by the programs this one starts (an installer), and never a link someone
  // put in its place.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_SHARING_VIOLATION) return result::busy;
    error = "cannot open " + name + ": " + win::error_message(code);
    return result::failed;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    ::CloseHandle(h);
    error = "cannot use " + name + ": it is not a regular file";
    return result::failed;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return result::taken;
}

std::filesystem::path instance_lock_path() {
  // The user's own temporary folder (%TEMP%): a lock of another user never meets this one.
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  std::filesystem::path folder =
      n > 0 && n <= MAX_PATH ? std::filesystem::path(std::wstring(buffer, n)) : std::filesystem::temp_directory_path();
  return folder / L"zr-updater.lock";
}

}  // namespace zr
