// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/append_line.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace zr {

namespace {

bool make_folders(const std::filesystem::path& folder, std::string& error) {
  if (folder.empty() || folder == folder.root_path()) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  if (!make_folders(folder.parent_path(), error)) return false;
  if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    error = "cannot create " + win::narrow(folder.wstring()) + ": " + win::error_message(::GetLastError());
    return false;
  }
  return true;
}

}  // namespace

bool append_line(const std::filesystem::path& path, std::string_view line, std::string& error) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text += '\n';
  if (!make_folders(path.parent_path(), error)) return false;
  const std::string name = win::narrow(path.wstring());
  // Append access alone: every write lands at the file's end in one piece, whoever else writes.
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot open " + name + ": " + win::error_message(::GetLastError());
    return false;
  }
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    error = "cannot write " + name + ": not a regular file";
    return false;
  }
  // Appends of two writers are not one step everywhere (Wine looks up the end, then writes):
  // the writers hold the whole file's lock from the last-byte check to the end of the write.
  OVERLAPPED whole{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD lock_error = ::GetLastError();
    ::CloseHandle(file);
    error = "cannot lock " + name + ": " + win::error_message(lock_error);
    return false;
  }
  // A last line cut short (a crash mid-line, an editor) would swallow this one: it starts on a
  // line of its own.
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    if (::ReadFile(file, &last, 1, &got, &at) && got == 1 && last != '\n') text.insert(0, 1, '\n');
  }
  DWORD written = 0;
  const BOOL wrote = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  const DWORD write_error = ::GetLastError();
  ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  const BOOL closed = ::CloseHandle(file);
  if (!wrote || written != text.size()) {
    error = "cannot write " + name + ": " + (!wrote ? win::error_message(write_error) : std::string("short write"));
    return false;
  }
  if (!closed) {
    error = "cannot write " + name + ": " + win::error_message(::GetLastError());
    return false;
  }
  return true;
}

}  // namespace zr
