// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/hidapi_backend.hpp"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/clock.hpp"
#include "platform/log.hpp"

namespace zr {

namespace {
struct open_device {
  hid_device* dev;
  std::string path;
  int node_fd;                   // the hidraw node, for the ioctl hidapi does not wrap
  bool output_by_write = false;  // the kernel has no HIDIOCSOUTPUT: output reports are written
  bool input_by_read = false;    // nor HIDIOCGINPUT: input reports are read from the interrupt pipe
};

// Both ioctls came with Linux 5.11; an older kernel answers ENOTTY or EINVAL.
bool ioctl_unknown(int error) { return error == ENOTTY || error == EINVAL; }

void ensure_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    hid_init();
    std::atexit([] { hid_exit(); });
  });
}

open_device* from(hid_handle h) { return reinterpret_cast<open_device*>(h); }

// hidraw answers a write or ioctl on a disconnected device with ENODEV; a read says only EIO,
// and then the node, which goes with its device, tells.
int failure(const open_device* d, int error) {
  if (error == ENODEV) return kHidGone;
  struct stat st;
  return ::stat(d->path.c_str(), &st) == 0 ? kHidError : kHidGone;
}

std::uint32_t item_value(const std::uint8_t* p, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

std::string node_name(const std::string& node_path) {
  const std::size_t slash = node_path.rfind('/');
  return slash == std::string::npos ? node_path : node_path.substr(slash + 1);
}

// hidraw's sysfs copy of the descriptor: /sys/class/hidraw/<node>/device/report_descriptor.
bool read_sysfs_descriptor(const std::string& node_path, std::vector<std::uint8_t>& out) {
  const std::string node = node_name(node_path);
  if (node.empty()) return false;
  std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !out.empty();
}

bool is_usb_device(const std::string& dir) {
  std::ifstream in(dir + "/uevent");
  for (std::string line; std::getline(in, line);)
    if (line == "DEVTYPE=usb_device") return true;
  return false;
}

// The USB device a node belongs to, by its name in sysfs ("1-2.3", bus 1, ports 2 then 3):
// the node's device link resolved, then up its parents (the HID device, the USB interface) to
// the first that is a USB device. Empty when the node has no USB parent (Bluetooth, uhid).
std::string usb_port(const std::string& node_path) {
  const std::string node = node_name(node_path);
  if (node.empty()) return {};
  char* resolved = ::realpath(("/sys/class/hidraw/" + node + "/device").c_str(), nullptr);
  if (!resolved) return {};
  std::string dir(resolved);
  std::free(resolved);
  constexpr int kMaxDepth = 8;  // a HID device sits two levels below its USB device
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    if (is_usb_device(dir)) return dir.substr(slash + 1);
    dir.resize(slash);
  }
  return {};
}
}  // namespace

std::vector<hid_usage_pair> top_level_collections(const std::uint8_t* d, std::size_t size) {
  std::vector<hid_usage_pair> out;
  std::uint16_t page = 0;
  std::uint32_t usage = 0;
  bool have_usage = false;
  std::size_t usage_size = 0;
  int depth = 0;
  std::size_t pos = 0;
  while (pos < size) {
    const std::uint8_t prefix = d[pos];
    if (prefix == 0xFE) {  // long item: size byte, tag byte, data
      if (pos + 1 >= size) break;
      pos += 3 + d[pos + 1];
      continue;
    }
    static constexpr std::size_t kSizes[4] = {0, 1, 2, 4};
    const std::size_t n = kSizes[prefix & 0x03];
    if (pos + 1 + n > size) break;  // a truncated item ends the descriptor
    const std::uint32_t v = item_value(d + pos + 1, n);
    switch (prefix & 0xFC) {
      case 0x04:  // Usage Page (global)
        page = static_cast<std::uint16_t>(v);
        break;
      case 0x08:  // Usage (local); four bytes carry their own page
        usage = v;
        usage_size = n;
        have_usage = true;
        break;
      case 0xA0:  // Collection
        if (depth == 0 && have_usage) {
          const std::uint16_t p = usage_size == 4 ? static_cast<std::uint16_t>(usage >> 16) : page;
          out.push_back({p, static_cast<std::uint16_t>(usage & 0xFFFF)});
        }
        ++depth;
        have_usage = false;
        break;
      case 0xC0:  // End Collection
        depth = std::max(depth - 1, 0);
        have_usage = false;
        break;
      case 0x80:  // Input, Output, Feature: main items clear the locals
      case 0x90:
      case 0xB0: have_usage = false; break;
      default: break;
    }
    pos += 1 + n;
  }
  return out;
}

// hidapi 0.13 lists a usage pair for every collection of a descriptor, nested ones too. The
// sysfs descriptor of each node decides which are top-level; a node whose descriptor cannot be
// read keeps hidapi's pairs.
std::vector<hid_interface_info> hidapi_backend::enumerate(std::uint16_t vendor_id, std::uint16_t product_id) {
  ensure_init();
  std::vector<hid_interface_info> listed;
  hid_device_info* list = hid_enumerate(vendor_id, product_id);
  for (hid_device_info* i = list; i; i = i->next) {
    listed.push_back({i->path ? i->path : "", i->vendor_id, i->product_id, i->usage_page, i->usage, {}});
  }
  hid_free_enumeration(list);

  std::vector<hid_interface_info> out;
  std::vector<std::string> done;
  for (const hid_interface_info& info : listed) {
    if (std::find(done.begin(), done.end(), info.path) != done.end()) continue;
    done.push_back(info.path);
    const std::string port = usb_port(info.path);
    std::vector<std::uint8_t> descriptor;
    if (!read_sysfs_descriptor(info.path, descriptor)) {
      for (const hid_interface_info& same : listed)
        if (same.path == info.path) {
          out.push_back(same);
          out.back().port = port;
        }
      continue;
    }
    for (const hid_usage_pair& c : top_level_collections(descriptor.data(), descriptor.size()))
      out.push_back({info.path, info.vendor_id, info.product_id, c.usage_page, c.usage, port});
  }
  return out;
}

hid_handle hidapi_backend::open(const std::string& path) {
  ensure_init();
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    // The lookups skip such a node, so the headset reads as not found; say why.
    if (errno == EACCES || errno == EPERM)
      debug_printf("hidraw: no permission to open %s (is the udev rule installed?)", path.c_str());
    return nullptr;
  }
  hid_device* dev = hid_open_path(path.c_str());
  if (!dev) {
    ::close(fd);
    return nullptr;
  }
  return reinterpret_cast<hid_handle>(new open_device{dev, path, fd});
}

void hidapi_backend::close(hid_handle h) {
  if (!h) return;
  hid_close(from(h)->dev);
  ::close(from(h)->node_fd);
  delete from(h);
}

int hidapi_backend::write(hid_handle h, const std::uint8_t* data, std::size_t len) {
  if (!h) return kHidError;
  const int n = hid_write(from(h)->dev, data, len);
  return n < 0 ? failure(from(h), errno) : n;
}

int hidapi_backend::read(hid_handle h, std::uint8_t* buf, std::size_t len, int timeout_ms) {
  if (!h) return kHidError;
  const std::int64_t deadline = timeout_ms < 0 ? INT64_MAX : now_ms() + timeout_ms;
  for (;;) {
    const std::int64_t start = now_ms();
    const int step = static_cast<int>(std::clamp<std::int64_t>(deadline - start, 0, kReadStepMs));
    const int n = hid_read_timeout(from(h)->dev, buf, len, step);
    if (n < 0) return failure(from(h), errno);
    if (n > 0 || step == 0) return n;
    // On the real clock the poll has spent the step; a virtual clock moves only when slept on.
    const std::int64_t spent = now_ms() - start;
    if (spent < step) sleep_ms(step - spent);
  }
}

// SET_REPORT(Output) on the control pipe. A kernel before 5.11 knows no HIDIOCSOUTPUT; its
// hidraw write() is the nearest it has (the interrupt OUT endpoint where there is one).
int hidapi_backend::set_output_report(hid_handle h, const std::uint8_t* data, std::size_t len) {
  if (!h || !data || len == 0) return kHidError;
  open_device* d = from(h);
  if (!d->output_by_write) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
    const int n = ::ioctl(d->node_fd, HIDIOCSOUTPUT(len), data);
    if (n >= 0) return n;
    const int error = errno;
    if (!ioctl_unknown(error)) return failure(d, error);
    d->output_by_write = true;
    debug_printf("hidraw: %s has no HIDIOCSOUTPUT; output reports are written instead", d->path.c_str());
  }
  return write(h, data, len);
}

// GET_REPORT(Input) on the control pipe, as hidapi's hid_get_input_report does it, on the
// backend's own fd so that errno is the ioctl's. A kernel before 5.11 has no HIDIOCGINPUT; the
// device sends the same reports on its interrupt pipe, which read() gives.
int hidapi_backend::get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) {
  if (!h || !buf || len == 0) return kHidError;
  open_device* d = from(h);
  if (!d->input_by_read) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
    const int n = ::ioctl(d->node_fd, HIDIOCGINPUT(len), buf);
    if (n >= 0) return n;
    const int error = errno;
    if (!ioctl_unknown(error)) return failure(d, error);
    d->input_by_read = true;
    debug_printf("hidraw: %s has no HIDIOCGINPUT; input reports are read from the interrupt pipe", d->path.c_str());
  }
  return read_input_report(h, buf, len);
}

// Reports of another ID (another collection of the interface, or a device fault) are dropped:
// nothing else reads this handle's report framing, and keeping them would only hand them to
// the next caller as stale. At most hidraw's queue of 64 are dropped in one call, so a device
// that sends nothing else cannot hold the caller.
int hidapi_backend::read_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) {
  const std::uint8_t id = buf[0];
  const std::int64_t deadline = now_ms() + kInputReportWaitMs;
  std::uint8_t report[kMaxReportSize];
  for (int dropped = 0; dropped < kMaxDroppedReports; ++dropped) {
    const auto wait = static_cast<int>(std::max<std::int64_t>(deadline - now_ms(), 0));
    const int n = read(h, report, std::min(len, sizeof report), wait);
    if (n < 0) return n;
    if (n == 0) break;
    if (report[0] == id) {
      std::memcpy(buf, report, static_cast<std::size_t>(n));
      return n;
    }
  }
  // Nothing new: the report with no data, as a device answers GET_REPORT then.
  std::memset(buf + 1, 0, len - 1);
  return static_cast<int>(len);
}

void hidapi_backend::flush_input(hid_handle h) {
  if (!h) return;
  unsigned char scratch[1024];
  while (hid_read_timeout(from(h)->dev, scratch, sizeof scratch, 0) > 0) {
  }
}

}  // namespace zr
