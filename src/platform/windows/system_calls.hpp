// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system calls whose answers decide what the Windows backends report (the time zone, the
// drives, the console), as one table of function pointers: the real functions by default, a
// test's fakes while a scoped_system_calls holds them.
#include <windows.h>

namespace zr::win {

struct system_calls {
  decltype(&::GetDynamicTimeZoneInformation) get_dynamic_time_zone_information = &::GetDynamicTimeZoneInformation;
  decltype(&::GetLogicalDrives) get_logical_drives = &::GetLogicalDrives;
  decltype(&::GetDriveTypeW) get_drive_type = &::GetDriveTypeW;
  decltype(&::GetFileAttributesW) get_file_attributes = &::GetFileAttributesW;
  decltype(&::GetStdHandle) get_std_handle = &::GetStdHandle;
  decltype(&::GetConsoleMode) get_console_mode = &::GetConsoleMode;
  decltype(&::SetConsoleMode) set_console_mode = &::SetConsoleMode;
  decltype(&::GetConsoleOutputCP) get_console_output_cp = &::GetConsoleOutputCP;
  decltype(&::SetConsoleOutputCP) set_console_output_cp = &::SetConsoleOutputCP;
};

// The table in use. Replaced only while no backend is being called.
inline system_calls& calls() {
  static system_calls table;
  return table;
}

class scoped_system_calls {
 public:
  explicit scoped_system_calls(const system_calls& replacement) : saved_(calls()) { calls() = replacement; }
  ~scoped_system_calls() { calls() = saved_; }
  scoped_system_calls(const scoped_system_calls&) = delete;
  scoped_system_calls& operator=(const scoped_system_calls&) = delete;

 private:
  system_calls saved_;
};

}  // namespace zr::win
