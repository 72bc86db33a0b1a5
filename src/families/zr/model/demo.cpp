// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR family's demo rows.
#include "device/link.hpp"
#include "emulator/demo/families.hpp"
#include "families/zr/model/zr_headset.hpp"
#include "families/zr/zr_update.hpp"

namespace zr::demo {

namespace {

family_devices zr_devices(const family_setup& s) {
  auto h = std::make_shared<emu::zr_headset>(kVendorId, s.product_id);
  set_old_state(*h, s);
  // Only the built-in products switch into download mode before they take images.
  h->needs_download_mode = is_builtin_zr_product(s.product_id);
  if (s.fault == "apply-failed") h->apply_result = 0;
  apply_shared_faults(*h, s.fault, 1);
  return {h, {}};
}

}  // namespace

const family_demo& zr_family_demo() {
  static const family_demo entry{"zr",
                                 {{.name = "ZR",
                                   .keys = {"hd_03", "hd_15"},
                                   .container = two_images,
                                   .devices = zr_devices,
                                   .reported_version = headset_version}}};
  return entry;
}

}  // namespace zr::demo
