// SPDX-License-Identifier: GPL-3.0-or-later
// The voice-prompt-comparing family's demo rows.
#include "device/link.hpp"
#include "emulator/demo/families.hpp"
#include "families/vp_compare/model/vp_headset.hpp"

namespace zr::demo {

namespace {

// The voice prompts: what the headset runs, and what the container's second record names
// (build, major and minor fields hold a.b.c).
constexpr emu::vp_version kOldPrompts{1, 0, 0};
constexpr emu::vp_version kNewPrompts{2, 0, 0};

container_spec vp_blocks(const family_setup& s) {
  const emu::version_bytes v = family_of(s).new_version;
  container_spec spec;
  spec.product_id = s.product_id;
  spec.force_extended_table = true;
  extended_info firmware{0, false, {v.major, v.minor, v.kind, v.third, v.build}, {}};
  extended_info prompts{1, false, {kNewPrompts[1], kNewPrompts[2], 0, 0, kNewPrompts[0]}, {}};
  spec.blocks.push_back(block_spec{demo_pattern(s.firmware_bytes, 1), firmware, {}});
  spec.blocks.push_back(block_spec{demo_pattern(s.prompt_bytes, 2), prompts, {}});
  return spec;
}

// The update is done when both cycles took: a refused voice-prompt cycle leaves the new
// firmware under the old prompts.
emu::version_bytes vp_version_with_prompts(const emu::headset_model& h) {
  const auto& vp = dynamic_cast<const emu::vp_headset&>(h);
  return vp.voice_prompts == kNewPrompts ? vp.version : emu::version_bytes{};
}

family_devices vp_devices(const family_setup& s) {
  auto h = std::make_shared<emu::vp_headset>(kVendorId, s.product_id);
  set_old_state(*h, s);
  h->record_name = wide(s.product_name);
  h->voice_prompts = kOldPrompts;
  // The headset learns from each image what it installs.
  h->register_image(demo_pattern(s.firmware_bytes, 1), emu::image_effect{h->version_after_update, std::nullopt});
  h->register_image(demo_pattern(s.prompt_bytes, 2), emu::image_effect{std::nullopt, kNewPrompts});
  // The shared faults strike in the first cycle, the Bluetooth firmware's; the voice prompts
  // are the second cycle's image.
  apply_shared_faults(*h, s.fault, -1);
  emu::cycle_fault_plan& first = h->cycle_faults[1];
  if (s.fault == "disconnect") first.unplug_after_chunks = kFaultChunk;
  if (s.fault == "chunk-refused") first.refuse_chunk = kFaultChunk;
  if (s.fault == "never-returns") first.never_back = true;
  if (s.fault == "apply-failed") first.result = 0;
  if (s.fault == "image-refused") h->cycle_faults[2].refuse_start = true;
  return {h, {}};
}

}  // namespace

const family_demo& vp_compare_family_demo() {
  static const family_demo entry{"vp_compare",
                                 {{.name = "voice-prompt comparing",
                                   .keys = {"hd_41"},
                                   .container = vp_blocks,
                                   .devices = vp_devices,
                                   .reported_version = vp_version_with_prompts,
                                   .codes = mesh_codes()}}};
  return entry;
}

}  // namespace zr::demo
