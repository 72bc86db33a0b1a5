// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The HID services the device link needs, as one small interface: the hidapi backend in
// platform/linux, the emulated bus in emulator/. Every call may come from any worker thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/service.hpp"

namespace zr {

// One entry per top-level collection of a present device: a device with several
// collections appears several times, possibly under the same path.
struct hid_interface_info {
  std::string path;  // 8-bit path, as the backend's open() takes it
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
  // The device's place on the USB tree, the same for each of its collections and kept when it
  // restarts on that port: Linux's USB device name in sysfs ("1-2.3"), a Windows location
  // path, the emulator's port name. Empty when the backend cannot tell.
  std::string port;
};

struct hid_handle_tag;
using hid_handle = hid_handle_tag*;  // opaque; null is "no handle"

// Results of the I/O calls below besides a byte count.
inline constexpr int kHidError = -1;  // the request failed; the device may still be there
inline constexpr int kHidGone = -2;   // the device has been removed; every later call fails too

class hid_backend {
 public:
  virtual ~hid_backend() = default;

  // Called by every discovery operation. Lists the present interfaces of vendor_id in
  // enumeration order; product_id 0 means every product of the vendor.
  virtual std::vector<hid_interface_info> enumerate(std::uint16_t vendor_id, std::uint16_t product_id) = 0;

  // Opens a path for read and write (shared). Returns null when it cannot be opened.
  virtual hid_handle open(const std::string& path) = 0;

  // Releases a handle from open(); null is ignored.
  virtual void close(hid_handle h) = 0;

  // Writes one report (byte 0 is the report ID). Returns the bytes written or kHidError/kHidGone.
  virtual int write(hid_handle h, const std::uint8_t* data, std::size_t len) = 0;

  // Reads one input report into buf, waiting up to timeout_ms (-1: without limit).
  // Returns the bytes read, 0 when nothing arrived in time, or kHidError/kHidGone.
  virtual int read(hid_handle h, std::uint8_t* buf, std::size_t len, int timeout_ms) = 0;

  // Sends an output report (byte 0 is the report ID). Returns the bytes sent or kHidError/kHidGone.
  virtual int set_output_report(hid_handle h, const std::uint8_t* data, std::size_t len) = 0;

  // Requests the input report whose ID is in buf[0]. Returns the bytes stored (report ID
  // included) or kHidError/kHidGone.
  virtual int get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) = 0;

  // Discards input reports queued for the handle.
  virtual void flush_input(hid_handle h) = 0;
};

// A backend with no devices: the process-wide default until a front end installs one.
class null_hid_backend final : public hid_backend {
 public:
  std::vector<hid_interface_info> enumerate(std::uint16_t, std::uint16_t) override { return {}; }
  hid_handle open(const std::string&) override { return nullptr; }
  void close(hid_handle) override {}
  int write(hid_handle, const std::uint8_t*, std::size_t) override { return kHidError; }
  int read(hid_handle, std::uint8_t*, std::size_t, int) override { return kHidError; }
  int set_output_report(hid_handle, const std::uint8_t*, std::size_t) override { return kHidError; }
  int get_input_report(hid_handle, std::uint8_t*, std::size_t) override { return kHidError; }
  void flush_input(hid_handle) override {}
};

// The process-wide backend. The setter returns the previous one; ownership stays with the caller.
hid_backend& current_hid();
hid_backend* set_hid_backend(hid_backend* backend);

using scoped_hid_backend = scoped_service<hid_backend, set_hid_backend>;

}  // namespace zr
