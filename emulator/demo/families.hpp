// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The demo's families: per handler family, the emulated devices to plug, the container the
// server offers, the versions before and after, and what each demo fault does there. A product
// can be demonstrated when its handler key belongs to one of these entries: the built-in
// products, and the products of the loaded catalogue. Each family writes its rows in its
// folder (families/<name>/model/demo.cpp); this file keeps what iterates over them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/headless_update.hpp"
#include "emulator/camera_volume.hpp"
#include "emulator/models/common.hpp"
#include "families/family.hpp"
#include "procedures/container_writer.hpp"
#include "procedures/device_handler.hpp"

namespace zr::demo {

// What one run of a family entry is made for.
struct family_setup {
  std::uint16_t product_id = 0;
  const device_handler* handler = nullptr;  // the product's table; its key picks the member
  std::string product_name;                 // the key of the version list, and the model text the headset gives
  std::string fault;                        // a fault_catalogue() name, or empty
  std::size_t firmware_bytes = 0;
  std::size_t prompt_bytes = 0;
  // The camera's disk, for the families whose headset has a camera.
  emu::emulated_volumes* volumes = nullptr;
  int camera_volume = -1;
};

// The devices of one run, in their old state with the fault applied: the headset that is
// updated, and the devices plugged beside it (companions the readouts ask).
struct family_devices {
  std::shared_ptr<emu::headset_model> headset;
  std::vector<std::shared_ptr<emu::emulated_device>> beside;
};

// A fault whose result on the family differs from the catalogue's.
struct fault_code {
  std::string_view fault;
  headless_outcome outcome;
  int code;
};

struct demo_family {
  std::string_view name;               // "classic two-image", ...
  std::vector<std::string_view> keys;  // the handler keys it demonstrates
  bool camera_disk = false;            // the run needs an emulated removable disk
  emu::version_bytes old_version{1, 0, 0, 0, 3};
  emu::version_bytes new_version{2, 0, 0, 0, 1};  // what the headset reports once updated
  const char* list_version = "v2.0";              // what the list offers; its normal form is new_version's
  // The container for this product (its product ID already set).
  container_spec (*container)(const family_setup&) = nullptr;
  family_devices (*devices)(const family_setup&) = nullptr;
  // The version the updated part of the headset reports now.
  emu::version_bytes (*reported_version)(const emu::headset_model&) = nullptr;
  std::vector<fault_code> codes{};              // results that differ from the catalogue's
  std::vector<std::string_view> not_offered{};  // device faults that cannot happen here
  // Whether the product has the part a fault of a part ("voice-trigger-not-loaded",
  // "secondary-kept-version") strikes; null: it has none.
  bool (*has_fault_part)(std::string_view fault, const device_handler* handler, std::uint16_t product_id) = nullptr;
};

// A family's demo entry, found by its descriptor.
struct family_demo {
  std::string_view family;  // the descriptor's name
  std::vector<demo_family> rows;
};

// Every demo entry, in no particular order; the entry of the family, or null.
const std::vector<const family_demo*>& family_demos();
const family_demo* demo_of(const zr::family& f);

// Each family's entry (families/<name>/model/demo.cpp).
const family_demo& zr_family_demo();
const family_demo& zr_v2_family_demo();
const family_demo& classic_family_demo();
const family_demo& block_family_demo();
const family_demo& mesh_long_family_demo();
const family_demo& mesh_report_family_demo();
const family_demo& mesh_companion_family_demo();
const family_demo& dual_module_family_demo();
const family_demo& vp_compare_family_demo();

// Every family's rows, in the order of the descriptors: the built-in products' families first.
const std::vector<demo_family>& demo_families();
// The entry whose keys include the key of this handler table, or null.
const demo_family* family_for_handler(const device_handler* handler);
const demo_family* family_for_key(std::string_view key);

// False for a fault of a part the product lacks: "voice-trigger-not-loaded" needs a product whose
// update loads or checks the voice trigger, "secondary-kept-version" an hd_01 headset. True for
// every other fault.
bool product_has_fault_part(std::string_view fault, const device_handler* handler, std::uint16_t product_id);

// The faults every family applies the same way (on the headset model's shared fault plans);
// refused_image is the image whose start the "image-refused" fault refuses.
void apply_shared_faults(emu::headset_model& headset, const std::string& fault, int refused_image);

// ---- what several families' rows share ----

// Where in the update the mid-transfer faults strike.
inline constexpr int kFaultChunk = 40;

// The demo's image bytes.
std::vector<std::uint8_t> demo_pattern(std::size_t n, std::uint32_t seed);
std::u16string wide(const std::string& s);

// The row of the setup's product.
const demo_family& family_of(const family_setup& s);
// The row's old version, the version the update leaves ("old-version": the old one again), and
// the product's name.
void set_old_state(emu::headset_model& h, const family_setup& s);
emu::version_bytes headset_version(const emu::headset_model& h);

// Block 0 the Bluetooth firmware, block 1 the voice prompts.
container_spec two_images(const family_setup& s);
// The mesh module's image.
std::vector<std::uint8_t> mesh_image();
// The mesh families' containers: the two images, then the mesh firmware and, with_im501, the
// IM501's.
container_spec mesh_blocks(const family_setup& s, bool with_im501);
// The module's versions: a different pair from the headset's, so a slash text that swapped
// them would show.
void set_module_versions(emu::headset_model& module);

// The mesh families and the voice-prompt comparer report every refused container as a product
// mismatch.
const std::vector<fault_code>& mesh_codes();

}  // namespace zr::demo
