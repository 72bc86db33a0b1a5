// SPDX-License-Identifier: GPL-3.0-or-later
// The block-versioned family's demo rows, with and without a camera.
#include "catalogue/registry.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "emulator/demo/families.hpp"
#include "families/block/block_update.hpp"
#include "families/block/model/block_headset.hpp"

namespace zr::demo {

namespace {

// The camera members' firmware file, named by its extended record (hd_40 takes the name from
// there; the others write their fixed name whatever the record says).
constexpr const char* kCameraFileName = "CAMFW.BIN";

emu::version_bytes main_block_version(const emu::headset_model& h) {
  return dynamic_cast<const emu::block_headset&>(h).block_version(0);
}

// Block 0 the Bluetooth firmware and block 1 the voice prompts, both version-checked against
// the new version; the camera members add block type 2, the camera's firmware.
container_spec typed_blocks(const family_setup& s) {
  const emu::version_bytes v = family_of(s).new_version;
  const std::array<std::int32_t, 5> version{v.major, v.minor, v.kind, v.third, v.build};
  container_spec spec;
  spec.product_id = s.product_id;
  spec.force_extended_table = true;
  spec.blocks.push_back(block_spec{demo_pattern(s.firmware_bytes, 1), extended_info{0, true, version, {}}, {}});
  spec.blocks.push_back(block_spec{demo_pattern(s.prompt_bytes, 2), extended_info{1, true, version, {}}, {}});
  if (family_of(s).camera_disk)
    spec.blocks.push_back(block_spec{
        demo_pattern(s.prompt_bytes, 3), extended_info{kCameraBlockType, true, version, kCameraFileName}, {}});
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

// They read each chunk's acknowledgement once, so a busy one is a refusal, and they report
// every refused container as a product mismatch.
const std::vector<fault_code>& block_codes() {
  static const std::vector<fault_code> codes = {
      {"busy", headless_outcome::update_failed, kErrUnspecified},
      {"corrupt-container", headless_outcome::update_failed, kErrProductMismatch},
  };
  return codes;
}

}  // namespace

const family_demo& block_family_demo() {
  static const family_demo entry{"block",
                                 {{.name = "block-versioned",
                                   .keys = {"hd_35", "hd_36", "hd_38"},
                                   .container = typed_blocks,
                                   .devices = block_devices,
                                   .reported_version = main_block_version,
                                   .codes = block_codes()},
                                  {.name = "block-versioned with camera",
                                   .keys = {"hd_37", "hd_39", "hd_40"},
                                   .camera_disk = true,
                                   .container = typed_blocks,
                                   .devices = camera_devices,
                                   .reported_version = main_block_version,
                                   .codes = block_codes()}}};
  return entry;
}

}  // namespace zr::demo
