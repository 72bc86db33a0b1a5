// SPDX-License-Identifier: GPL-3.0-or-later
// The long-framing mesh family's demo rows.
#include "catalogue/registry.hpp"
#include "device/link.hpp"
#include "emulator/demo/families.hpp"
#include "families/mesh_long/mesh_long_update.hpp"
#include "families/mesh_long/model/mesh_long_headset.hpp"

namespace zr::demo {

namespace {

// The voice-trigger download group loads the IM501's image too.
bool is_voice_trigger_download(const device_handler* handler) {
  for (const char* key : {"hd_04", "hd_05", "hd_06", "hd_33", "hd_34"})
    if (handler == handler_for_key(key)) return true;
  return false;
}

container_spec mesh_long_blocks(const family_setup& s) { return mesh_blocks(s, is_voice_trigger_download(s.handler)); }

family_devices mesh_long_devices(const family_setup& s) {
  // The headset shows its 0x3120 module itself, after the wake command.
  auto h = std::make_shared<emu::mesh_long_headset>(kVendorId, s.product_id);
  set_old_state(*h, s);
  set_module_versions(*h->mesh);
  if (s.fault == "apply-failed") h->apply_result = 0;
  h->mesh->im501_fails_to_load = s.fault == "voice-trigger-not-loaded";
  apply_shared_faults(*h, s.fault, 1);
  return {h, {}};
}

// The group's Bluetooth-only product has no voice trigger.
bool has_voice_trigger(std::string_view fault, const device_handler* handler, std::uint16_t product_id) {
  return fault == "voice-trigger-not-loaded" && is_voice_trigger_download(handler) &&
         product_id != kBluetoothOnlyProduct;
}

}  // namespace

const family_demo& mesh_long_family_demo() {
  static const family_demo entry{"mesh_long",
                                 {{.name = "long-framing mesh",
                                   .keys = {"hd_02", "hd_04", "hd_05", "hd_06", "hd_33", "hd_34"},
                                   .container = mesh_long_blocks,
                                   .devices = mesh_long_devices,
                                   .reported_version = headset_version,
                                   .codes = mesh_codes(),
                                   .has_fault_part = has_voice_trigger}}};
  return entry;
}

}  // namespace zr::demo
