// SPDX-License-Identifier: GPL-3.0-or-later
// The camera's disk on Windows: the removable drives among the letters A to Z, by letter.
#include "platform/volumes.hpp"

#include <windows.h>

#include <cerrno>

#include "platform/windows/system_calls.hpp"
#include "platform/windows/wide_text.hpp"

namespace zr {

namespace {

// The C library's code for a Windows error, as the callers report errno values.
int errno_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED: return ENODEV;
    default: return EIO;
  }
}

class handle_writer final : public file_writer {
 public:
  explicit handle_writer(HANDLE file) : file_(file) {}
  ~handle_writer() override {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  }
  handle_writer(const handle_writer&) = delete;
  handle_writer& operator=(const handle_writer&) = delete;

  long long write(const std::uint8_t* data, std::size_t n, int& error) override {
    DWORD written = 0;
    const DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (!::WriteFile(file_, data, chunk, &written, nullptr)) {
      error = errno_of(::GetLastError());
      return -1;
    }
    return written;
  }

  bool finish(int& error) override {
    bool ok = true;
    if (!::FlushFileBuffers(file_)) {
      error = errno_of(::GetLastError());
      ok = false;
    }
    if (!::CloseHandle(file_) && ok) {
      error = errno_of(::GetLastError());
      ok = false;
    }
    file_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE file_;
};

class windows_volume_service final : public volume_service {
 public:
  std::vector<std::string> removable_volumes() override {
    std::vector<std::string> roots;
    const DWORD drives = win::calls().get_logical_drives();
    for (int i = 0; i < 26; ++i) {
      if ((drives & (1u << i)) == 0) continue;
      const wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', L'\0'};
      if (win::calls().get_drive_type(root) == DRIVE_REMOVABLE) roots.push_back(win::narrow(root));
    }
    return roots;  // by letter, which is bytewise order
  }

  bool directory_exists(const std::string& path) override {
    const DWORD attributes = win::calls().get_file_attributes(win::widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  std::unique_ptr<file_writer> create_file(const std::string& path, int& error) override {
    const std::wstring name = win::widen(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      error = ELOOP;
      return nullptr;
    }
    // As open(2) says of a folder; CreateFileW would say only "access denied".
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      error = EISDIR;
      return nullptr;
    }
    // The system refuses a read-only file to everyone, administrators too; said here so that
    // no account's privileges make it otherwise.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      error = EACCES;
      return nullptr;
    }
    // "NUL", "COM1" or "CON" in any folder are devices: the firmware would go nowhere, or to a
    // port. Asked with no access at all, so the device is only looked at.
    HANDLE existing = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
      const DWORD type = ::GetFileType(existing);
      ::CloseHandle(existing);
      if (type != FILE_TYPE_DISK) {
        error = ENODEV;
        return nullptr;
      }
    }
    HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = errno_of(::GetLastError());
      return nullptr;
    }
    return std::make_unique<handle_writer>(file);
  }

  bool remove_file(const std::string& path) override { return ::DeleteFileW(win::widen(path).c_str()) != 0; }
};

}  // namespace

volume_service& system_volume_service() {
  static windows_volume_service service;
  return service;
}

}  // namespace zr
