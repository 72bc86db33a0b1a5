// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstring>

#include "device/link.hpp"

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
  return info.vendor_id == kVendorId && info.product_id == product_id && is_vendor_collection(info) &&
         can_open(info.path);
}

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
  for (const hid_interface_info& info : current_hid().enumerate(kVendorId, 0)) {
    if (info.vendor_id != kVendorId || info.product_id == 0 || is_companion_product(info.product_id)) continue;
    if (!can_open(info.path)) continue;
    return info.product_id;
  }
  return 0;
}

int find_device_path(char* path, std::uint16_t product_id) {
  if (product_id == 0) return 0;
  for (const hid_interface_info& info : current_hid().enumerate(kVendorId, product_id)) {
    if (!matches(info, product_id)) continue;
    if (path) copy_path(path, info.path);
    return 1;
  }
  return 0;
}

int list_device_paths(char* paths, std::uint16_t product_id) {
  if (product_id == 0) return 0;
  int count = 0;
  for (const hid_interface_info& info : current_hid().enumerate(kVendorId, product_id)) {
    if (count == kMaxListedPaths) break;
    if (!matches(info, product_id)) continue;
    if (paths) copy_path(paths + static_cast<std::size_t>(count) * kPathSize, info.path);
    ++count;
  }
  return count;
}

int open_device_handles(hid_handle* handles, std::uint16_t product_id) {
  char paths[kMaxListedPaths * kPathSize];
  const int count = list_device_paths(paths, product_id);
  if (!handles) return count;
  for (int i = 0; i < count; ++i) handles[i] = current_hid().open(paths + static_cast<std::size_t>(i) * kPathSize);
  return count;
}

hid_handle open_product(std::uint16_t product_id) {
  char path[kPathSize];
  if (!find_device_path(path, product_id)) return nullptr;
  return current_hid().open(path);
}

}  // namespace zr
