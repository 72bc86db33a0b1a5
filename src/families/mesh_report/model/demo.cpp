// SPDX-License-Identifier: GPL-3.0-or-later
// The report-framing mesh family's demo rows.
#include "device/link.hpp"
#include "emulator/demo/families.hpp"
#include "families/mesh_report/mesh_report_update.hpp"
#include "families/mesh_report/model/mesh_report_headset.hpp"

namespace zr::demo {

namespace {

// Supplies the demo with one entry shared by seven keys: a container from mesh_blocks, and a
// headset model with its module, both in their old state. The fault a row asks for is set on the
// models before they are returned.
container_spec mesh_report_blocks(const family_setup& s) { return mesh_blocks(s, false); }

family_devices mesh_report_devices(const family_setup& s) {
  auto h = std::make_shared<emu::mesh_report_headset>(kVendorId, s.product_id);
  set_old_state(*h, s);
  set_module_versions(*h->mesh);
  if (s.fault == "apply-failed") h->apply_result = 0;
  // The module answers the IM501 check with "not loaded".
  if (s.fault == "voice-trigger-not-loaded") h->mesh->im501_loaded = false;
  apply_shared_faults(*h, s.fault, 1);
  // The list holds the same object as h->mesh, so versions and faults set through the headset show
  // on the module too.
  return {h, {h->mesh}};
}

bool has_voice_trigger(std::string_view fault, const device_handler*, std::uint16_t product_id) {
  // Both conditions must hold: any other fault name gives false, even one handled above such as
  // apply-failed.
  return fault == "voice-trigger-not-loaded" && is_report_voice_trigger_product(product_id);
}

}  // namespace

const family_demo& mesh_report_family_demo() {
  static const family_demo entry{"mesh_report",
                                 {{.name = "report-framing mesh",
                                   .keys = {"hd_07", "hd_08", "hd_09", "hd_10", "hd_11", "hd_12", "hd_13"},
                                   .container = mesh_report_blocks,
                                   .devices = mesh_report_devices,
                                   .reported_version = headset_version,
                                   .codes = mesh_codes(),
                                   .has_fault_part = has_voice_trigger}}};
  return entry;
}

}  // namespace zr::demo
