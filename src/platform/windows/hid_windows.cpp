// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/hid_windows.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/windows/hid_win32_api.hpp"
#include "platform/windows/wide_text.hpp"

namespace zr {

namespace {

using win::hid_win32_api;

struct open_device {
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE read_event = nullptr;
  HANDLE write_event = nullptr;
  std::wstring path;
  std::size_t input_length = 0;   // InputReportByteLength: every read and input report is this long
  std::size_t output_length = 0;  // OutputReportByteLength: every write and output report is this long
  bool gone = false;              // once removed, every later call fails without asking Windows
};

open_device* from(hid_handle h) { return reinterpret_cast<open_device*>(h); }

bool read_caps(const hid_win32_api& api, HANDLE file, HIDP_CAPS& caps) {
  PHIDP_PREPARSED_DATA data = nullptr;
  if (!api.get_preparsed_data(file, &data)) return false;
  const bool ok = api.get_caps(data, &caps) == HIDP_STATUS_SUCCESS;
  api.free_preparsed_data(data);
  return ok;
}

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The HID class answers I/O on a removed device with ERROR_DEVICE_NOT_CONNECTED. Other
// failures (ERROR_GEN_FAILURE, ERROR_BAD_COMMAND) come from a removed device and from one that
// stalls the request alike; the path tells them apart, as it goes with its device.
int failure(const hid_win32_api& api, open_device* d, DWORD error) {
  if (error != ERROR_DEVICE_NOT_CONNECTED) {
    HANDLE probe = api.create_file(d->path.c_str(), 0, kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      api.close_handle(probe);
      return kHidError;
    }
    if (api.get_last_error() != ERROR_FILE_NOT_FOUND) return kHidError;
  }
  d->gone = true;
  return kHidGone;
}

// The result of an overlapped request: done (bytes transferred), cancelled at the deadline, or
// failed (a kHid code).
struct completion {
  bool done = false;
  DWORD bytes = 0;
  int failed = 0;
};

// Waits for the request in steps on the process clock: on the real clock each wait spends its
// step, a virtual clock moves only when slept on. At the deadline the request is cancelled; one
// that completed before the cancel took hold keeps its result.
completion finish(const hid_win32_api& api, open_device* d, OVERLAPPED& ov, int timeout_ms) {
  completion c;
  const std::int64_t deadline = timeout_ms < 0 ? INT64_MAX : now_ms() + timeout_ms;
  for (;;) {
    const std::int64_t start = now_ms();
    const auto step = static_cast<DWORD>(std::clamp<std::int64_t>(deadline - start, 0, windows_hid_backend::kStepMs));
    const DWORD w = api.wait_for_single_object(ov.hEvent, step);
    if (w == WAIT_OBJECT_0) break;
    if (w != WAIT_TIMEOUT) {
      // The request cannot be waited for: cancelled, and an error rather than nothing read.
      const DWORD wait_error = api.get_last_error();
      api.cancel_io_ex(d->file, &ov);
      api.get_overlapped_result(d->file, &ov, &c.bytes, TRUE);
      c.failed = failure(api, d, wait_error);
      return c;
    }
    if (step == 0) {
      api.cancel_io_ex(d->file, &ov);
      if (api.get_overlapped_result(d->file, &ov, &c.bytes, TRUE)) {
        c.done = true;
      } else if (const DWORD error = api.get_last_error(); error != ERROR_OPERATION_ABORTED) {
        c.failed = failure(api, d, error);
      }
      return c;
    }
    const std::int64_t spent = now_ms() - start;
    if (spent < step) sleep_ms(step - spent);
  }
  if (api.get_overlapped_result(d->file, &ov, &c.bytes, FALSE)) {
    c.done = true;
  } else {
    c.failed = failure(api, d, api.get_last_error());
  }
  return c;
}

// The whole report Windows takes: the caller's bytes, then zeros. False when the caller's report
// is longer than any the collection has.
bool padded(const open_device* d, const std::uint8_t* data, std::size_t len, std::vector<std::uint8_t>& out) {
  if (len > d->output_length) return false;
  out.assign(d->output_length, 0);
  std::memcpy(out.data(), data, len);
  return true;
}

// The path of one interface of the set, or nothing when its detail cannot be read. Throws
// std::bad_alloc when the detail cannot be allocated.
bool interface_path(const hid_win32_api& api, HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, std::wstring& path,
                    SP_DEVINFO_DATA& device) {
  DWORD required = 0;
  api.get_device_interface_detail(set, &data, nullptr, 0, &required, nullptr);
  constexpr DWORD kHeader = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
  if (api.get_last_error() != ERROR_INSUFFICIENT_BUFFER || required <= kHeader) return false;
  // DWORDs, for the structure's alignment.
  std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD));
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  device.cbSize = sizeof device;
  if (!api.get_device_interface_detail(set, &data, detail, required, nullptr, &device)) return false;
  // Terminated within what was given, whatever the service wrote.
  const std::size_t room = (required - kHeader) / sizeof(wchar_t);
  path.assign(detail->DevicePath, ::wcsnlen(detail->DevicePath, room));
  return !path.empty();
}

// Location paths are a few hundred characters at most; a longer one is not read.
constexpr std::size_t kLocationChars = 1024;
// A HID collection's node, the USB interface's, the USB device's.
constexpr int kMaxParents = 3;

// The first string of a REG_MULTI_SZ property in buf (zeroed before the call, so it ends within).
std::wstring first_string(const std::vector<wchar_t>& buf) {
  return std::wstring(buf.data(), ::wcsnlen(buf.data(), buf.size() - 1));
}

// The device's place on the USB tree: the first location path of the interface's device or, as
// a HID collection has none of its own, of its nearest parent that has one. A composite
// device's interface adds "#USBMI(n)" to its device's, which is cut, so every collection of a
// device has its port. Empty when no node says.
std::string location_port(const hid_win32_api& api, HDEVINFO set, SP_DEVINFO_DATA& device) {
  std::vector<wchar_t> buf(kLocationChars, L'\0');
  const auto bytes = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
  std::wstring location;
  DWORD type = 0;
  if (api.get_device_registry_property(set, &device, SPDRP_LOCATION_PATHS, &type, reinterpret_cast<PBYTE>(buf.data()),
                                       bytes, nullptr) &&
      type == REG_MULTI_SZ)
    location = first_string(buf);
  DEVINST node = device.DevInst;
  for (int up = 0; location.empty() && up < kMaxParents; ++up) {
    DEVINST parent = 0;
    if (api.get_parent(&parent, node, 0) != CR_SUCCESS) break;
    node = parent;
    std::fill(buf.begin(), buf.end(), L'\0');
    ULONG node_type = 0;
    ULONG length = bytes;
    if (api.get_devnode_registry_property(node, CM_DRP_LOCATION_PATHS, &node_type, buf.data(), &length, 0) ==
            CR_SUCCESS &&
        node_type == REG_MULTI_SZ)
      location = first_string(buf);
  }
  const std::size_t mi = location.rfind(L"#USBMI(");
  if (mi != std::wstring::npos && location.back() == L')' && location.find(L'#', mi + 1) == std::wstring::npos)
    location.resize(mi);
  return win::narrow(location);
}

}  // namespace

windows_hid_backend::windows_hid_backend() : api_(win::system_hid_win32_api()) {}

windows_hid_backend::windows_hid_backend(const win::hid_win32_api& api) : api_(api) {}

std::vector<hid_interface_info> windows_hid_backend::enumerate(std::uint16_t vendor_id, std::uint16_t product_id) {
  std::vector<hid_interface_info> out;
  GUID guid;
  api_.get_hid_guid(&guid);
  HDEVINFO set = api_.get_class_devs(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return out;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!api_.enum_device_interfaces(set, nullptr, &guid, index, &data)) break;
    std::wstring wide;
    SP_DEVINFO_DATA device{};
    try {
      if (!interface_path(api_, set, data, wide, device)) continue;
    } catch (const std::bad_alloc&) {
      break;  // the interfaces listed so far stand
    }
    HANDLE probe = api_.create_file(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareReadWrite, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) continue;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    const bool listed = api_.get_attributes(probe, &attributes) && attributes.VendorID == vendor_id &&
                        (product_id == 0 || attributes.ProductID == product_id);
    HIDP_CAPS caps{};
    const bool usable = listed && read_caps(api_, probe, caps);
    api_.close_handle(probe);
    if (!usable) continue;
    std::string path = win::narrow(wide);
    if (path.empty()) continue;
    out.push_back({std::move(path), attributes.VendorID, attributes.ProductID, caps.UsagePage, caps.Usage,
                   location_port(api_, set, device)});
  }
  api_.destroy_device_info_list(set);
  return out;
}

hid_handle windows_hid_backend::open(const std::string& path) {
  auto d = std::make_unique<open_device>();
  d->path = win::widen(path);
  if (d->path.empty()) return nullptr;
  // Overlapped, so that a read can end at its deadline: a synchronous read that never
  // completes cannot be cancelled.
  d->file = api_.create_file(d->path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareReadWrite, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
  if (d->file == INVALID_HANDLE_VALUE) return nullptr;
  HIDP_CAPS caps{};
  if (read_caps(api_, d->file, caps)) {
    d->input_length = caps.InputReportByteLength;
    d->output_length = caps.OutputReportByteLength;
    d->read_event = api_.create_event(nullptr, TRUE, FALSE, nullptr);
    d->write_event = api_.create_event(nullptr, TRUE, FALSE, nullptr);
    if (d->read_event && d->write_event) return reinterpret_cast<hid_handle>(d.release());
  }
  close(reinterpret_cast<hid_handle>(d.release()));
  return nullptr;
}

void windows_hid_backend::close(hid_handle h) {
  if (!h) return;
  open_device* d = from(h);
  if (d->file != INVALID_HANDLE_VALUE) api_.close_handle(d->file);
  if (d->read_event) api_.close_handle(d->read_event);
  if (d->write_event) api_.close_handle(d->write_event);
  delete d;
}

int windows_hid_backend::write(hid_handle h, const std::uint8_t* data, std::size_t len) {
  if (!h || !data || len == 0) return kHidError;
  open_device* d = from(h);
  if (d->gone) return kHidGone;
  std::vector<std::uint8_t> report;
  if (!padded(d, data, len, report)) return kHidError;
  OVERLAPPED ov{};
  ov.hEvent = d->write_event;
  api_.reset_event(ov.hEvent);
  if (!api_.write_file(d->file, report.data(), static_cast<DWORD>(report.size()), nullptr, &ov)) {
    const DWORD error = api_.get_last_error();
    if (error != ERROR_IO_PENDING) return failure(api_, d, error);
  }
  const completion c = finish(api_, d, ov, kWriteTimeoutMs);
  if (c.failed) return c.failed;
  if (!c.done) return kHidError;
  return static_cast<int>(len);
}

int windows_hid_backend::read(hid_handle h, std::uint8_t* buf, std::size_t len, int timeout_ms) {
  if (!h || !buf || len == 0) return kHidError;
  open_device* d = from(h);
  if (d->gone) return kHidGone;
  if (d->input_length == 0) return kHidError;
  // Windows reads whole reports only; the caller gets as much of one as its buffer holds.
  std::vector<std::uint8_t> report(d->input_length, 0);
  OVERLAPPED ov{};
  ov.hEvent = d->read_event;
  api_.reset_event(ov.hEvent);
  if (!api_.read_file(d->file, report.data(), static_cast<DWORD>(report.size()), nullptr, &ov)) {
    const DWORD error = api_.get_last_error();
    if (error != ERROR_IO_PENDING) return failure(api_, d, error);
  }
  const completion c = finish(api_, d, ov, timeout_ms);
  if (c.failed) return c.failed;
  if (!c.done) return 0;
  const std::size_t n = std::min<std::size_t>({c.bytes, len, report.size()});
  std::memcpy(buf, report.data(), n);
  return static_cast<int>(n);
}

int windows_hid_backend::set_output_report(hid_handle h, const std::uint8_t* data, std::size_t len) {
  if (!h || !data || len == 0) return kHidError;
  open_device* d = from(h);
  if (d->gone) return kHidGone;
  std::vector<std::uint8_t> report;
  if (!padded(d, data, len, report)) return kHidError;
  if (!api_.set_output_report(d->file, report.data(), static_cast<ULONG>(report.size())))
    return failure(api_, d, api_.get_last_error());
  return static_cast<int>(len);
}

int windows_hid_backend::get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) {
  if (!h || !buf || len == 0) return kHidError;
  open_device* d = from(h);
  if (d->gone) return kHidGone;
  if (d->input_length == 0) return kHidError;
  std::vector<std::uint8_t> report(d->input_length, 0);
  report[0] = buf[0];
  if (!api_.get_input_report(d->file, report.data(), static_cast<ULONG>(report.size())))
    return failure(api_, d, api_.get_last_error());
  const std::size_t n = std::min(len, report.size());
  std::memcpy(buf, report.data(), n);
  return static_cast<int>(n);
}

void windows_hid_backend::flush_input(hid_handle h) {
  if (!h || from(h)->gone) return;
  if (!api_.flush_queue(from(h)->file)) failure(api_, from(h), api_.get_last_error());
}

}  // namespace zr
