// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Windows HID backend: the HID class and set-up services enumerate, the device file is
// opened for overlapped I/O, and every Win32 call goes through one table (hid_win32_api.hpp),
// so a test can put a fake of the system behind it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid_backend.hpp"

namespace zr {

namespace win {
struct hid_win32_api;
}

class windows_hid_backend final : public hid_backend {
 public:
  windows_hid_backend();  // the system's own functions
  explicit windows_hid_backend(const win::hid_win32_api& api);

  // One entry per HID interface of the vendor (Windows gives each top-level collection an
  // interface of its own, with its own path); product_id 0 takes every product. An interface
  // whose detail, open, attributes, preparsed data or capabilities fail is left out.
  std::vector<hid_interface_info> enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override;
  hid_handle open(const std::string& path) override;
  void close(hid_handle h) override;
  // One output report through the device file: Windows takes only whole reports of the
  // collection's output length, so a shorter one is sent padded with zeros, and a longer one,
  // which the device has no report for, is refused unsent.
  int write(hid_handle h, const std::uint8_t* data, std::size_t len) override;
  // Waits on the process clock, in steps of at most kStepMs; at the end of the wait the read is
  // cancelled, and a report that completed meanwhile is still returned.
  int read(hid_handle h, std::uint8_t* buf, std::size_t len, int timeout_ms) override;
  int set_output_report(hid_handle h, const std::uint8_t* data, std::size_t len) override;
  int get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) override;
  void flush_input(hid_handle h) override;

  static constexpr int kStepMs = 50;
  // A write the device does not take within this time is cancelled and fails.
  static constexpr int kWriteTimeoutMs = 1'000;

 private:
  const win::hid_win32_api& api_;
};

}  // namespace zr
