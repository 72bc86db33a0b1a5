// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR-V2 family's demo rows.
#include "catalogue/registry.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "emulator/demo/families.hpp"
#include "families/zr_v2/model/zr_v2_headset.hpp"

namespace zr::demo {

namespace {

family_devices zr_v2_devices(const family_setup& s) {
  // A mesh product brings its mesh module, shown while mesh mode is on.
  auto h = std::make_shared<emu::zr_v2_headset>(kVendorId, s.product_id);
  set_old_state(*h, s);
  h->record_name = wide(s.product_name);
  h->long_address = s.handler == handler_for_key("hd_27");
  if (s.fault == "apply-failed") h->apply_result = 0;
  // It writes one image: its start is the one refused.
  apply_shared_faults(*h, s.fault, 0);
  return {h, {}};
}

}  // namespace

const family_demo& zr_v2_family_demo() {
  static const family_demo entry{
      "zr_v2",
      {{.name = "ZR-V2",
        .keys = {"hd_20", "hd_21", "hd_22", "hd_23", "hd_24", "hd_25", "hd_26", "hd_27"},
        // Block 1 is the mesh module's firmware, and only the mesh products read it.
        .container = two_images,
        .devices = zr_v2_devices,
        .reported_version = headset_version,
        // This family reports every refused container as a product mismatch.
        .codes = {{"corrupt-container", headless_outcome::update_failed, kErrProductMismatch}}}}};
  return entry;
}

}  // namespace zr::demo
