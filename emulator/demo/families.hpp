// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The demo's families: per handler family, the emulated devices to plug, the container the
// server offers, the versions before and after, and what each demo fault does there. A product
// can be demonstrated when its handler key belongs to one of these entries: the built-in
// products, and the products of the loaded catalogue.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/headless_update.hpp"
#include "emulator/camera_volume.hpp"
#include "emulator/models/common.hpp"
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
};

// Every family entry, the built-in products' families first.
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

}  // namespace zr::demo
