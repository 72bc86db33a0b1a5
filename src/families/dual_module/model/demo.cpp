// SPDX-License-Identifier: GPL-3.0-or-later
// The dual-module family's demo rows: hd_01, and the PWX pair of hd_19.
#include "catalogue/registry.hpp"
#include "device/link.hpp"
#include "emulator/demo/families.hpp"
#include "families/dual_module/model/dual_module_headsets.hpp"

namespace zr::demo {

namespace {

// The two-chip headsets check the container against their primary module's fixed product,
// whatever product was detected: block 0 the primary's firmware, block 1 the secondary's,
// block 2 the voice prompts.
constexpr std::uint16_t kHd01Primary = 0x4210;
constexpr std::uint16_t kPwxPrimary = 0x4530;

container_spec dual_blocks(const family_setup& s) {
  container_spec spec;
  spec.product_id = s.handler == handler_for_key("hd_19") ? kPwxPrimary : kHd01Primary;
  spec.blocks.push_back(block_spec{demo_pattern(s.firmware_bytes, 1), std::nullopt, {}});
  spec.blocks.push_back(block_spec{demo_pattern(s.firmware_bytes, 5), std::nullopt, {}});
  spec.blocks.push_back(block_spec{demo_pattern(s.prompt_bytes, 2), std::nullopt, {}});
  return spec;
}

family_devices dual_devices(const family_setup& s) {
  const emu::dual_module_headset pair = s.handler == handler_for_key("hd_19")
                                            ? emu::make_pwx_headset(kVendorId)
                                            : emu::make_dual_module_headset(kVendorId);
  // The primary is the headset the demo follows: its version is the one the flow confirms.
  set_old_state(*pair.primary, s);
  set_old_state(*pair.secondary, s);
  if (s.fault == "apply-failed") pair.primary->apply_result = 0;
  // It takes its images and restarts, and comes back with the firmware it had.
  if (s.fault == "secondary-kept-version") pair.secondary->version_after_update = family_of(s).old_version;
  apply_shared_faults(*pair.primary, s.fault, 0);
  return {pair.primary, {pair.secondary}};
}

// Only hd_01's secondary reports the version it kept.
bool has_secondary(std::string_view fault, const device_handler* handler, std::uint16_t) {
  return fault == "secondary-kept-version" && handler == handler_for_key("hd_01");
}

}  // namespace

const family_demo& dual_module_family_demo() {
  static const family_demo entry{"dual_module",
                                 {{.name = "dual-module",
                                   .keys = {"hd_01"},
                                   .container = dual_blocks,
                                   .devices = dual_devices,
                                   .reported_version = headset_version,
                                   // hd_01 reads no apply result.
                                   .not_offered = {"apply-failed"},
                                   .has_fault_part = has_secondary},
                                  {.name = "PWX dual-module",
                                   .keys = {"hd_19"},
                                   .container = dual_blocks,
                                   .devices = dual_devices,
                                   .reported_version = headset_version}}};
  return entry;
}

}  // namespace zr::demo
