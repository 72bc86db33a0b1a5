// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/link.hpp"
#include "device/port_filter.hpp"

namespace zr {

namespace {

bool is_vendor_collection(const hid_interface_info& info) {
  return info.usage_page == kVendorUsagePage && info.usage == kVendorUsage;
}

// An interface whose path cannot be opened is skipped, as the lookups promise callers a path
// they can open.
bool can_open(const std::string& path) {
  hid_backend& hid = current_hid();
  hid_handle h = hid.open(path);
  if (!h) return false;
  hid.close(h);
  return true;
}

bool matches(const hid_interface_info& info, std::uint16_t product_id) {
  return info.vendor_id == kVendorId && info.product_id == product_id && is_vendor_collection(info);
}

// The thread's port filter, when one is set, takes only its own headset's interfaces, and is
// told where else the product is: beside its own headset (another headset of the product), or,
// with its own gone, on a port never seen beside it, which is said. The port is checked before
// the probe, so another worker's headset is never opened.
class port_scope {
 public:
  bool admits(const hid_interface_info& info) const { return !filter_ || filter_->admits(info.port); }
  void finish(const std::vector<hid_interface_info>& listed, std::uint16_t product_id, bool found) const {
    if (!filter_) return;
    for (const hid_interface_info& info : listed) {
      if (!matches(info, product_id) || filter_->admits(info.port)) continue;
      if (found) {
        filter_->note_seen_beside(product_id, info.port);
      } else if (filter_->note_found_elsewhere(product_id, info.port)) {
        return;
      }
    }
  }

 private:
  port_filter* filter_ = current_port_filter();
};

// Longer paths are cut to what one slot holds.
void copy_path(char* slot, const std::string& path) {
  const std::size_t n = std::min(path.size(), kPathSize - 1);
  std::memcpy(slot, path.data(), n);
  slot[n] = '\0';
}

}  // namespace

bool is_companion_product(std::uint16_t product_id) {
  return std::find(std::begin(kCompanionProductIds), std::end(kCompanionProductIds), product_id) !=
         std::end(kCompanionProductIds);
}

std::uint16_t find_any_product() {
  const port_filter* filter = current_port_filter();
  for (const hid_interface_info& info : current_hid().enumerate(kVendorId, 0)) {
    if (info.vendor_id != kVendorId || info.product_id == 0 || is_companion_product(info.product_id)) continue;
    if (filter && !filter->admits(info.port)) continue;
    if (!can_open(info.path)) continue;
    return info.product_id;
  }
  return 0;
}

int find_device_path(char* path, std::uint16_t product_id) {
  if (product_id == 0) return 0;
  port_scope scope;
  const std::vector<hid_interface_info> listed = current_hid().enumerate(kVendorId, product_id);
  for (const hid_interface_info& info : listed) {
    if (!matches(info, product_id) || !scope.admits(info) || !can_open(info.path)) continue;
    if (path) copy_path(path, info.path);
    scope.finish(listed, product_id, true);
    return 1;
  }
  scope.finish(listed, product_id, false);
  return 0;
}

int list_device_paths(char* paths, std::uint16_t product_id) {
  if (product_id == 0) return 0;
  int count = 0;
  port_scope scope;
  const std::vector<hid_interface_info> listed = current_hid().enumerate(kVendorId, product_id);
  for (const hid_interface_info& info : listed) {
    if (count == kMaxListedPaths) break;
    if (!matches(info, product_id) || !scope.admits(info) || !can_open(info.path)) continue;
    if (paths) copy_path(paths + static_cast<std::size_t>(count) * kPathSize, info.path);
    ++count;
  }
  scope.finish(listed, product_id, count > 0);
  return count;
}

int open_device_handles(hid_handle* handles, std::uint16_t product_id) {
  char paths[kMaxListedPaths * kPathSize];
  const int count = list_device_paths(paths, product_id);
  // Null handles only count the devices. Otherwise the array needs room for kMaxListedPaths
  // handles.
  if (!handles) return count;
  // The count is of paths found, so a caller checks each handle for null: a path may stop opening
  // after its probe.
  for (int i = 0; i < count; ++i) handles[i] = current_hid().open(paths + static_cast<std::size_t>(i) * kPathSize);
  return count;
}

hid_handle open_product(std::uint16_t product_id) {
  char path[kPathSize];
  // The path is filled only when the lookup returns 1, so the result is tested before the path is
  // used.
  if (!find_device_path(path, product_id)) return nullptr;
  return current_hid().open(path);
}

}  // namespace zr
