// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/demo/families.hpp"

#include <algorithm>

#include "catalogue/registry.hpp"
#include "device/result_codes.hpp"
#include "emulator/models/classic_headset.hpp"
#include "emulator/models/dual_module_headsets.hpp"
#include "emulator/models/mesh_headsets.hpp"
#include "emulator/models/vp_headset.hpp"
#include "emulator/models/zr_headset.hpp"
#include "emulator/models/zr_v2_headset.hpp"
#include "families/block/block_update.hpp"
#include "families/block/model/block_headset.hpp"
#include "procedures/mesh_long_update.hpp"
#include "procedures/mesh_report_update.hpp"
#include "procedures/zr_update.hpp"

namespace zr::demo {

namespace {

// Where in the update the mid-transfer faults strike.
constexpr int kFaultChunk = 40;
constexpr int kSilentAfterCommands = 40;

// The camera families' firmware file, named by its extended record (hd_40 takes the name from
// there; the others write their fixed name whatever the record says).
constexpr const char* kCameraFileName = "CAMFW.BIN";

std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = seed;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return v;
}

std::u16string wide(const std::string& s) { return {s.begin(), s.end()}; }

bool has(const std::vector<std::string_view>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Block 0 the Bluetooth firmware, block 1 the voice prompts (the ZR-V2 family reads block 1 as
// the mesh module's firmware, and only for its mesh products).
container_spec two_images(const family_setup& s) {
  container_spec spec;
  spec.product_id = s.product_id;
  spec.blocks.push_back(block_spec{pattern(s.firmware_bytes, 1), std::nullopt, {}});
  spec.blocks.push_back(block_spec{pattern(s.prompt_bytes, 2), std::nullopt, {}});
  return spec;
}

emu::version_bytes headset_version(const emu::headset_model& h) { return h.version; }

emu::version_bytes main_block_version(const emu::headset_model& h) {
  return dynamic_cast<const emu::block_headset&>(h).block_version(0);
}

const demo_family& family_of(const family_setup& s) { return *family_for_handler(s.handler); }

void set_old_state(emu::headset_model& h, const family_setup& s) {
  const demo_family& f = family_of(s);
  h.version = f.old_version;
  h.version_after_update = s.fault == "old-version" ? f.old_version : f.new_version;
  h.name = wide(s.product_name);
}

family_devices zr_devices(const family_setup& s) {
  auto h = std::make_shared<emu::zr_headset>(kVendorId, s.product_id);
  set_old_state(*h, s);
  // Only the built-in products switch into download mode before they take images.
  h->needs_download_mode = is_builtin_zr_product(s.product_id);
  if (s.fault == "apply-failed") h->apply_result = 0;
  apply_shared_faults(*h, s.fault, 1);
  return {h, {}};
}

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

family_devices classic_devices(const family_setup& s) {
  auto h = std::make_shared<emu::classic_headset>(kVendorId, s.product_id);
  set_old_state(*h, s);
  apply_shared_faults(*h, s.fault, 1);
  return {h, {}};
}

// Block 0 the Bluetooth firmware and block 1 the voice prompts, both version-checked against
// the new version; the camera families add block type 2, the camera's firmware.
container_spec typed_blocks(const family_setup& s) {
  const emu::version_bytes v = family_of(s).new_version;
  const std::array<std::int32_t, 5> version{v.major, v.minor, v.kind, v.third, v.build};
  container_spec spec;
  spec.product_id = s.product_id;
  spec.force_extended_table = true;
  spec.blocks.push_back(block_spec{pattern(s.firmware_bytes, 1), extended_info{0, true, version, {}}, {}});
  spec.blocks.push_back(block_spec{pattern(s.prompt_bytes, 2), extended_info{1, true, version, {}}, {}});
  if (family_of(s).camera_disk)
    spec.blocks.push_back(
        block_spec{pattern(s.prompt_bytes, 3), extended_info{kCameraBlockType, true, version, kCameraFileName}, {}});
  return spec;
}

family_devices block_devices(const family_setup& s) {
  auto h = std::make_shared<emu::block_headset>(kVendorId, s.product_id);
  set_old_state(*h, s);
  h->model_name = s.product_name;
  h->has_camera = family_of(s).camera_disk;
  h->volumes = s.volumes;
  h->camera_volume = s.camera_volume;
  if (s.fault == "apply-failed") h->apply_result = 0;
  // Each block is applied before the next is sent: the first block's start is refused, so
  // that a refused start leaves the headset as it was.
  apply_shared_faults(*h, s.fault, 0);
  family_devices d{h, {}};
  // hd_38 and hd_39 read their version and address from the companion device too.
  if (s.handler == handler_for_key("hd_38") || s.handler == handler_for_key("hd_39")) {
    auto companion = std::make_shared<emu::long_framing_headset>(kVendorId, kBlockCompanionProductId, "emu/companion");
    companion->version = family_of(s).old_version;
    companion->address = {0x00, 0x1A, 0x7D, 0xDA, 0x72, 0x01};
    d.beside.push_back(companion);
  }
  return d;
}

family_devices camera_devices(const family_setup& s) {
  family_devices d = block_devices(s);
  auto& h = dynamic_cast<emu::block_headset&>(*d.headset);
  // hd_40 writes the file under its record's name and restarts with its camera.
  if (s.handler == handler_for_key("hd_40")) {
    h.camera_file_name = kCameraFileName;
    h.camera_restarts_headset = true;
  }
  return d;
}

// The mesh families' containers: block 0 the Bluetooth firmware, block 1 the voice prompts,
// block 2 the mesh firmware and, for the voice-trigger download group, block 3 the IM501's.
constexpr std::size_t kMeshImageBytes = 600;
constexpr std::size_t kIm501Bytes = 300;

std::vector<std::uint8_t> mesh_image() { return pattern(kMeshImageBytes, 3); }
std::vector<std::uint8_t> im501_image() { return pattern(kIm501Bytes, 4); }

bool is_voice_trigger_download(const family_setup& s) {
  for (const char* key : {"hd_04", "hd_05", "hd_06", "hd_33", "hd_34"})
    if (s.handler == handler_for_key(key)) return true;
  return false;
}

container_spec mesh_blocks(const family_setup& s) {
  container_spec spec = two_images(s);
  spec.blocks.push_back(block_spec{mesh_image(), std::nullopt, {}});
  if (is_voice_trigger_download(s)) spec.blocks.push_back(block_spec{im501_image(), std::nullopt, {}});
  return spec;
}

// The module's versions: a different pair from the headset's, so a slash text that swapped
// them would show.
void set_module_versions(emu::headset_model& module) {
  module.version = {1, 4, 0, 0, 3};
  module.version_after_update = {1, 5, 0, 0, 4};
}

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

family_devices mesh_report_devices(const family_setup& s) {
  auto h = std::make_shared<emu::mesh_report_headset>(kVendorId, s.product_id);
  set_old_state(*h, s);
  set_module_versions(*h->mesh);
  if (s.fault == "apply-failed") h->apply_result = 0;
  // The module answers the IM501 check with "not loaded".
  if (s.fault == "voice-trigger-not-loaded") h->mesh->im501_loaded = false;
  apply_shared_faults(*h, s.fault, 1);
  return {h, {h->mesh}};
}

// Block 0 the Bluetooth firmware, block 1 the mesh firmware.
container_spec companion_blocks(const family_setup& s) {
  container_spec spec;
  spec.product_id = s.product_id;
  spec.blocks.push_back(block_spec{pattern(s.firmware_bytes, 1), std::nullopt, {}});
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

// The two-chip families check the container against their primary module's fixed product,
// whatever product was detected: block 0 the primary's firmware, block 1 the secondary's,
// block 2 the voice prompts.
constexpr std::uint16_t kHd01Primary = 0x4210;
constexpr std::uint16_t kPwxPrimary = 0x4530;

container_spec dual_blocks(const family_setup& s) {
  container_spec spec;
  spec.product_id = s.handler == handler_for_key("hd_19") ? kPwxPrimary : kHd01Primary;
  spec.blocks.push_back(block_spec{pattern(s.firmware_bytes, 1), std::nullopt, {}});
  spec.blocks.push_back(block_spec{pattern(s.firmware_bytes, 5), std::nullopt, {}});
  spec.blocks.push_back(block_spec{pattern(s.prompt_bytes, 2), std::nullopt, {}});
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

// The voice-prompt comparer's voice prompts: what the headset runs, and what the container's
// second record names (build, major and minor fields hold a.b.c).
constexpr emu::vp_version kOldPrompts{1, 0, 0};
constexpr emu::vp_version kNewPrompts{2, 0, 0};

container_spec vp_blocks(const family_setup& s) {
  const emu::version_bytes v = family_of(s).new_version;
  container_spec spec;
  spec.product_id = s.product_id;
  spec.force_extended_table = true;
  extended_info firmware{0, false, {v.major, v.minor, v.kind, v.third, v.build}, {}};
  extended_info prompts{1, false, {kNewPrompts[1], kNewPrompts[2], 0, 0, kNewPrompts[0]}, {}};
  spec.blocks.push_back(block_spec{pattern(s.firmware_bytes, 1), firmware, {}});
  spec.blocks.push_back(block_spec{pattern(s.prompt_bytes, 2), prompts, {}});
  return spec;
}

// The comparer's update is done when both cycles took: a refused voice-prompt cycle leaves the
// new firmware under the old prompts.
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
  h->register_image(pattern(s.firmware_bytes, 1), emu::image_effect{h->version_after_update, std::nullopt});
  h->register_image(pattern(s.prompt_bytes, 2), emu::image_effect{std::nullopt, kNewPrompts});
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

using o = headless_outcome;

// The block families read each chunk's acknowledgement once, so a busy one is a refusal, and
// they report every refused container as a product mismatch.
const std::vector<fault_code> kBlockCodes = {
    {"busy", o::update_failed, kErrUnspecified},
    {"corrupt-container", o::update_failed, kErrProductMismatch},
};

// The mesh families and the voice-prompt comparer report every refused container as a product
// mismatch.
const std::vector<fault_code> kMeshCodes = {
    {"corrupt-container", o::update_failed, kErrProductMismatch},
};

const std::vector<demo_family> kFamilies = {
    {.name = "ZR",
     .keys = {"hd_03", "hd_15"},
     .container = two_images,
     .devices = zr_devices,
     .reported_version = headset_version},
    {.name = "ZR-V2",
     .keys = {"hd_20", "hd_21", "hd_22", "hd_23", "hd_24", "hd_25", "hd_26", "hd_27"},
     .container = two_images,
     .devices = zr_v2_devices,
     .reported_version = headset_version,
     // This family reports every refused container as a product mismatch.
     .codes = {{"corrupt-container", o::update_failed, kErrProductMismatch}}},
    {.name = "classic two-image",
     .keys = {"hd_14", "hd_16", "hd_17", "hd_18"},
     .container = two_images,
     .devices = classic_devices,
     .reported_version = headset_version,
     // The classic headsets report no update result.
     .not_offered = {"apply-failed"}},
    {.name = "block-versioned",
     .keys = {"hd_35", "hd_36", "hd_38"},
     .container = typed_blocks,
     .devices = block_devices,
     .reported_version = main_block_version,
     .codes = kBlockCodes},
    {.name = "block-versioned with camera",
     .keys = {"hd_37", "hd_39", "hd_40"},
     .camera_disk = true,
     .container = typed_blocks,
     .devices = camera_devices,
     .reported_version = main_block_version,
     .codes = kBlockCodes},
    {.name = "long-framing mesh",
     .keys = {"hd_02", "hd_04", "hd_05", "hd_06", "hd_33", "hd_34"},
     .container = mesh_blocks,
     .devices = mesh_long_devices,
     .reported_version = headset_version,
     .codes = kMeshCodes},
    {.name = "report-framing mesh",
     .keys = {"hd_07", "hd_08", "hd_09", "hd_10", "hd_11", "hd_12", "hd_13"},
     .container = mesh_blocks,
     .devices = mesh_report_devices,
     .reported_version = headset_version,
     .codes = kMeshCodes},
    {.name = "mesh-companion",
     .keys = {"hd_28", "hd_29", "hd_30", "hd_31", "hd_32"},
     .container = companion_blocks,
     .devices = companion_devices,
     .reported_version = headset_version,
     .codes = kMeshCodes},
    {.name = "dual-module",
     .keys = {"hd_01"},
     .container = dual_blocks,
     .devices = dual_devices,
     .reported_version = headset_version,
     // hd_01 reads no apply result.
     .not_offered = {"apply-failed"}},
    {.name = "PWX dual-module",
     .keys = {"hd_19"},
     .container = dual_blocks,
     .devices = dual_devices,
     .reported_version = headset_version},
    {.name = "voice-prompt comparing",
     .keys = {"hd_41"},
     .container = vp_blocks,
     .devices = vp_devices,
     .reported_version = vp_version_with_prompts,
     .codes = kMeshCodes},
};

}  // namespace

const std::vector<demo_family>& demo_families() { return kFamilies; }

const demo_family* family_for_key(std::string_view key) {
  for (const demo_family& f : kFamilies)
    if (has(f.keys, key)) return &f;
  return nullptr;
}

const demo_family* family_for_handler(const device_handler* handler) {
  if (!handler) return nullptr;
  for (int order = 1; order <= kHandlerKeyCount; ++order)
    if (handler_for_key(handler_key(order)) == handler) return family_for_key(handler_key(order));
  return nullptr;
}

bool product_has_fault_part(std::string_view fault, const device_handler* handler, std::uint16_t product_id) {
  if (fault == "voice-trigger-not-loaded") {
    family_setup s;
    s.handler = handler;
    if (is_voice_trigger_download(s)) return product_id != kBluetoothOnlyProduct;
    const demo_family* f = family_for_handler(handler);
    return f && f->name == "report-framing mesh" && is_report_voice_trigger_product(product_id);
  }
  if (fault == "secondary-kept-version") return handler == handler_for_key("hd_01");
  return true;
}

void apply_shared_faults(emu::headset_model& h, const std::string& f, int refused_image) {
  if (f == "busy") h.faults().busy_answers = 2;
  if (f == "silence") h.faults().silent_after_commands = kSilentAfterCommands;
  if (f == "disconnect") h.headset_faults().unplug_after_chunks = kFaultChunk;
  if (f == "chunk-refused") h.headset_faults().refuse_chunk = kFaultChunk;
  if (f == "image-refused") h.headset_faults().refuse_start_of_image = refused_image;
  if (f == "never-returns") h.headset_faults().never_returns = true;
}

}  // namespace zr::demo
