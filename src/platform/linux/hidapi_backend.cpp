#include "platform/linux/hidapi_backend.hpp"

#include <hidapi/hidapi.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

namespace zr {

namespace {
struct open_device {
  hid_device* dev;
  std::string path;
};

void ensure_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    hid_init();
    std::atexit([] { hid_exit(); });
  });
}

open_device* from(hid_handle h) { return reinterpret_cast<open_device*>(h); }

// hidraw paths are device nodes: once the node is gone, so is the headset.
int failure(const open_device* d) {
  struct stat st;
  return ::stat(d->path.c_str(), &st) == 0 ? kHidError : kHidGone;
}
}  // namespace

std::vector<hid_interface_info> hidapi_backend::enumerate(std::uint16_t vendor_id, std::uint16_t product_id) {
  ensure_init();
  std::vector<hid_interface_info> out;
  hid_device_info* list = hid_enumerate(vendor_id, product_id);
  for (hid_device_info* i = list; i; i = i->next) {
    out.push_back({i->path ? i->path : "", i->vendor_id, i->product_id, i->usage_page, i->usage});
  }
  hid_free_enumeration(list);
  return out;
}

hid_handle hidapi_backend::open(const std::string& path) {
  ensure_init();
  hid_device* dev = hid_open_path(path.c_str());
  if (!dev) return nullptr;
  return reinterpret_cast<hid_handle>(new open_device{dev, path});
}

void hidapi_backend::close(hid_handle h) {
  if (!h) return;
  hid_close(from(h)->dev);
  delete from(h);
}

int hidapi_backend::write(hid_handle h, const std::uint8_t* data, std::size_t len) {
  if (!h) return kHidError;
  int n = hid_write(from(h)->dev, data, len);
  return n < 0 ? failure(from(h)) : n;
}

int hidapi_backend::read(hid_handle h, std::uint8_t* buf, std::size_t len, int timeout_ms) {
  if (!h) return kHidError;
  int n = hid_read_timeout(from(h)->dev, buf, len, timeout_ms);
  return n < 0 ? failure(from(h)) : n;
}

// hidapi 0.13 has no hid_send_output_report; on hidraw a write of a numbered report is one.
int hidapi_backend::set_output_report(hid_handle h, const std::uint8_t* data, std::size_t len) {
  return write(h, data, len);
}

int hidapi_backend::get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) {
  if (!h) return kHidError;
  int n = hid_get_input_report(from(h)->dev, buf, len);
  return n < 0 ? failure(from(h)) : n;
}

void hidapi_backend::flush_input(hid_handle h) {
  if (!h) return;
  unsigned char scratch[1024];
  while (hid_read_timeout(from(h)->dev, scratch, sizeof scratch, 0) > 0) {
  }
}

}  // namespace zr
