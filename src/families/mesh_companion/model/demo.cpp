// SPDX-License-Identifier: GPL-3.0-or-later
// The mesh-companion family's demo rows.
#include "device/link.hpp"
#include "emulator/demo/families.hpp"
#include "families/mesh_companion/model/mesh_companion_headset.hpp"

namespace zr::demo {

namespace {

// Block 0 the Bluetooth firmware, block 1 the mesh firmware.
container_spec companion_blocks(const family_setup& s) {
  container_spec spec;
  spec.product_id = s.product_id;
  spec.blocks.push_back(block_spec{demo_pattern(s.firmware_bytes, 1), std::nullopt, {}});
  spec.blocks.push_back(block_spec{mesh_image(), std::nullopt, {}});
  return spec;
}

family_devices companion_devices(const family_setup& s) {
  auto h = std::make_shared<emu::mesh_companion_headset>(kVendorId, s.product_id);
  set_old_state(*h, s);
  h->record_name = wide(s.product_name);
  set_module_versions(*h->companion);
  if (s.fault == "apply-failed") h->apply_result = 0;
  // The headset takes one image, after the mesh step.
  apply_shared_faults(*h, s.fault, 0);
  return {h, {h->companion}};
}

}  // namespace

const family_demo& mesh_companion_family_demo() {
  static const family_demo entry{"mesh_companion",
                                 {{.name = "mesh-companion",
                                   .keys = {"hd_28", "hd_29", "hd_30", "hd_31", "hd_32"},
                                   .container = companion_blocks,
                                   .devices = companion_devices,
                                   .reported_version = headset_version,
                                   .codes = mesh_codes()}}};
  return entry;
}

}  // namespace zr::demo
