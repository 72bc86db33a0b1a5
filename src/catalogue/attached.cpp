// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/attached.hpp"

#include <algorithm>
#include <cstdio>

#include "device/link.hpp"
#include "platform/hid_backend.hpp"

namespace zr {

namespace {

// The second module of a two-module headset whose two modules are both scanned.
struct module_pair {
  std::uint16_t first;
  std::uint16_t second;
};
constexpr module_pair kModulePairs[] = {{0x4530, 0x4540}};

std::string hex_id(std::uint16_t id) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", id);
  return buf;
}

}  // namespace

std::vector<attached_headset> list_attached_headsets() {
  std::vector<attached_headset> out;
  for (const hid_interface_info& i : current_hid().enumerate(kVendorId, 0)) {
    // Each test drops an interface before it can add to a count, since a count above 1 is read as
    // two headsets.
    if (i.vendor_id != kVendorId || i.product_id == 0 || is_companion_product(i.product_id)) continue;
    if (i.usage_page != kVendorUsagePage || i.usage != kVendorUsage) continue;
    auto row = std::find_if(out.begin(), out.end(), [&](const auto& h) { return h.product_id == i.product_id; });
    // A new row starts at 0 because the increment below serves new and known rows alike.
    if (row == out.end()) row = out.insert(out.end(), attached_headset{i.product_id, 0, find_product(i.product_id)});
    ++row->count;
  }
  for (const module_pair& p : kModulePairs) {
    auto first = std::find_if(out.begin(), out.end(), [&](const auto& h) { return h.product_id == p.first; });
    auto second = std::find_if(out.begin(), out.end(), [&](const auto& h) { return h.product_id == p.second; });
    // With 0x4530 and 0x4540 both listed only the row of 0x4530 stays; 0x4540 alone is kept.
    if (first != out.end() && second != out.end()) out.erase(second);
  }
  return out;
}

std::string describe_headset(const attached_headset& h) {
  return hex_id(h.product_id) + " " + (h.record && h.record->name ? h.record->name : "(not a supported product)");
}

headset_choice choose_headset(const std::vector<attached_headset>& attached, std::uint16_t wanted) {
  headset_choice c;
  c.product_id = wanted;
  for (const attached_headset& h : attached) {
    // Duplicates are looked for before the number of rows: two of 0x5410 and one of 0x3350 give
    // same_twice with count 2, not several.
    if ((wanted == 0 || h.product_id == wanted) && h.count > 1) {
      c.v = headset_choice::verdict::same_twice;
      c.headsets = describe_headset(h);
      c.count = h.count;
      return c;
    }
  }
  if (wanted != 0 || attached.size() <= 1) return c;
  c.v = headset_choice::verdict::several;
  c.count = static_cast<int>(attached.size());
  for (const attached_headset& h : attached) c.headsets += (c.headsets.empty() ? "" : ", ") + describe_headset(h);
  return c;
}

}  // namespace zr
