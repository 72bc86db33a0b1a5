// SPDX-License-Identifier: GPL-3.0-or-later
// The classic two-image family's demo rows.
#include "device/link.hpp"
#include "emulator/demo/families.hpp"
#include "families/classic/model/classic_headset.hpp"

namespace zr::demo {

namespace {

family_devices classic_devices(const family_setup& s) {
  auto h = std::make_shared<emu::classic_headset>(kVendorId, s.product_id);
  set_old_state(*h, s);
  apply_shared_faults(*h, s.fault, 1);
  return {h, {}};
}

}  // namespace

const family_demo& classic_family_demo() {
  static const family_demo entry{"classic",
                                 {{.name = "classic two-image",
                                   .keys = {"hd_14", "hd_16", "hd_17", "hd_18"},
                                   .container = two_images,
                                   .devices = classic_devices,
                                   .reported_version = headset_version,
                                   // The classic headsets report no update result.
                                   .not_offered = {"apply-failed"}}}};
  return entry;
}

}  // namespace zr::demo
