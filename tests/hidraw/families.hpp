// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One complete update per family whose procedure is built, as rows: the models a row plugs, the
// container it takes, and what each device holds afterwards. A new family is one more row.
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "emulator/camera_volume.hpp"
#include "emulator/models/classic_headset.hpp"
#include "emulator/models/dual_module_headsets.hpp"
#include "emulator/models/mesh_headsets.hpp"
#include "emulator/models/vp_headset.hpp"
#include "emulator/models/zr_headset.hpp"
#include "emulator/models/zr_v2_headset.hpp"
#include "families/block/model/block_headset.hpp"
#include "hidraw_testbed.hpp"
#include "platform/volumes.hpp"
#include "procedures/container_writer.hpp"
#include "support/fixture.hpp"
#include "support/vp_fixture.hpp"

namespace zr::testing {

enum class link_kind { long_framing, report_framing };

// A device of the family beside the headset (a mesh module, the second chip), on its own node.
struct other_device {
  std::shared_ptr<emu::headset_model> model;
  std::string node;
  link_kind link;
};

struct family_run {
  std::shared_ptr<emu::headset_model> model;  // on /dev/hidraw0
  std::vector<std::uint8_t> container;
  // True when the headset and the other devices hold what the container carried, with the
  // versions their restarts give them.
  std::function<bool()> installed;
  std::vector<other_device> others;
};

struct family_case {
  const char* name;
  const char* key;  // the handler table
  std::uint16_t product_id;
  link_kind link;  // how its commands travel
  std::function<family_run(hidraw_testbed&, std::uint16_t)> prepare;
};

template <class Model>
std::shared_ptr<Model> plugged_headset(hidraw_testbed& bed, std::uint16_t pid) {
  auto h = std::make_shared<Model>(kVendorId, pid);
  h->version = {1, 2, 0, 0, 5};
  h->version_after_update = {1, 3, 0, 0, 7};
  bed.add(h);
  return h;
}

template <class Model>
family_run two_image_run(hidraw_testbed& bed, std::uint16_t pid, std::size_t bt_size, std::size_t prompt_size,
                         const std::function<void(Model&)>& tune = {}, bool second_image = true) {
  auto h = plugged_headset<Model>(bed, pid);
  if (tune) tune(*h);
  auto bt = pattern(bt_size, 1), second = pattern(prompt_size, 2);
  return {h,
          two_image_container(pid, bt, second),
          [h, bt, second, second_image] {
            const auto& got = h->images();
            return got.count(0) && got.at(0) == bt && (!second_image || (got.count(1) && got.at(1) == second)) &&
                   h->version.minor == 3;
          },
          {}};
}

inline family_run block_run(hidraw_testbed& bed, std::uint16_t pid) {
  auto h = plugged_headset<emu::block_headset>(bed, pid);
  auto main_fw = pattern(130, 1), extra = pattern(59, 2);
  auto block = [](std::int32_t type, std::vector<std::uint8_t> bytes) {
    block_spec b;
    b.bytes = std::move(bytes);
    b.extended = extended_info{type, false, {}, {}};
    return b;
  };
  container_spec spec;
  spec.product_id = pid;
  spec.blocks = {block(0, main_fw), block(1, extra)};
  spec.force_extended_table = true;
  return {h,
          build_container(spec),
          [h, main_fw, extra] {
            return h->blocks_received().size() == 2 && h->blocks_received()[0].bytes == main_fw &&
                   h->blocks_received()[1].bytes == extra && h->block_version(0).minor == 3;
          },
          {}};
}

// The camera's disk is no HID device: an emulated volume in a folder of its own stands in for
// the platform's volume service while the run lives, and the headset mounts it as its camera
// comes on. The headset lets go of it first, since the testbed's bus outlives the run.
struct camera_disk {
  explicit camera_disk(std::shared_ptr<emu::block_headset> h) : headset(std::move(h)) {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("zr-hidraw-cam-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir / "DCIM");
    headset->volumes = &volumes;
    headset->camera_volume = volumes.add(dir.string(), true, false);
  }
  ~camera_disk() {
    headset->volumes = nullptr;
    headset->camera_volume = -1;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  camera_disk(const camera_disk&) = delete;
  camera_disk& operator=(const camera_disk&) = delete;

  std::shared_ptr<emu::block_headset> headset;
  std::filesystem::path dir;
  emu::emulated_volumes volumes;
  scoped_volume_service guard{volumes};
};

// The block-versioned headset with a camera: the main block over HID, the camera's firmware
// copied to its disk.
inline family_run camera_run(hidraw_testbed& bed, std::uint16_t pid) {
  auto h = plugged_headset<emu::block_headset>(bed, pid);
  auto disk = std::make_shared<camera_disk>(h);
  auto main_fw = pattern(130, 1), camera_fw = pattern(5000, 3);
  auto block = [](std::int32_t type, std::vector<std::uint8_t> bytes, std::string file) {
    block_spec b;
    b.bytes = std::move(bytes);
    b.extended = extended_info{type, true, {3, 0, 2, 0, 0}, std::move(file)};
    return b;
  };
  container_spec spec;
  spec.product_id = pid;
  spec.blocks = {block(0, main_fw, {}), block(2, camera_fw, "CAMFW.BIN")};
  spec.force_extended_table = true;
  // The check holds the disk, so it lives as long as the run.
  return {h,
          build_container(spec),
          [h, disk, main_fw, camera_fw] {
            return h->blocks_received().size() == 1 && h->blocks_received()[0].bytes == main_fw &&
                   h->camera_firmware() == camera_fw && h->block_version(0).minor == 3 &&
                   h->block_version(2).minor == 3;
          },
          {}};
}

inline std::vector<std::uint8_t> blocks_container(std::uint16_t pid,
                                                  std::initializer_list<const std::vector<std::uint8_t>*> blocks) {
  container_spec spec;
  spec.product_id = pid;
  for (const auto* b : blocks) spec.blocks.push_back(block_spec{*b, {}, {}});
  return build_container(spec);
}

template <class Module>
void module_versions(Module& m) {
  m.version = {1, 4, 0, 0, 3};
  m.version_after_update = {1, 5, 0, 0, 4};
}

// The long-framing mesh headset and its 0x3120 module, which shows only after the wake command
// and leaves with the headset's restart; the voice-trigger group also loads the IM501 image.
inline family_run mesh_long_run(hidraw_testbed& bed, std::uint16_t pid, bool voice_trigger) {
  auto h = plugged_headset<emu::mesh_long_headset>(bed, pid);
  module_versions(*h->mesh);
  const std::string node = bed.watch(h->mesh);
  auto bt = pattern(1500, 1), prompts = pattern(100, 2), mesh = pattern(59, 3), im501 = pattern(58, 4);
  auto container = voice_trigger ? blocks_container(pid, {&bt, &prompts, &mesh, &im501})
                                 : blocks_container(pid, {&bt, &prompts, &mesh});
  return {h,
          container,
          [h, bt, prompts, mesh, im501, voice_trigger] {
            const auto& got = h->images();
            const auto& m = *h->mesh;
            const bool im501_done = m.images().count(1) && m.images().at(1) == im501 && m.im501_loaded;
            // The IM501 step runs after the module is back from its restart.
            return got.count(0) && got.at(0) == bt && got.count(1) && got.at(1) == prompts && h->version.minor == 3 &&
                   m.firmware() == mesh && m.module_applies() == 1 &&
                   (voice_trigger ? im501_done && m.version.minor == 5 : !m.images().count(1));
          },
          {{h->mesh, node, link_kind::long_framing}}};
}

// The report-framing mesh headset with its 0x3220 module plugged beside it.
inline family_run mesh_report_run(hidraw_testbed& bed, std::uint16_t pid) {
  auto h = plugged_headset<emu::mesh_report_headset>(bed, pid);
  module_versions(*h->mesh);
  const std::string node = bed.add(h->mesh);
  auto bt = pattern(2100, 1), prompts = pattern(700, 2), mesh = pattern(59 + 58, 3);
  return {h,
          blocks_container(pid, {&bt, &prompts, &mesh}),
          [h, bt, prompts, mesh] {
            const auto& got = h->images();
            return got.count(0) && got.at(0) == bt && got.count(1) && got.at(1) == prompts && h->version.minor == 3 &&
                   h->mesh->firmware() == mesh && h->mesh->module_applies() == 1 && h->mesh->version.minor == 5;
          },
          {{h->mesh, node, link_kind::report_framing}}};
}

// The ZR-V2 headset with its 0x3220 companion: the module's block first, then the headset's image.
inline family_run mesh_companion_run(hidraw_testbed& bed, std::uint16_t pid) {
  auto h = plugged_headset<emu::mesh_companion_headset>(bed, pid);
  module_versions(*h->companion);
  const std::string node = bed.add(h->companion);
  auto bt = pattern(1019 * 2 + 7, 21), mesh = pattern(58 * 3, 22);
  return {h,
          blocks_container(pid, {&bt, &mesh}),
          [h, bt, mesh] {
            const auto& got = h->images();
            const auto& m = *h->companion;
            return got.size() == 1 && got.count(0) && got.at(0) == bt && h->version.minor == 3 &&
                   m.firmware() == mesh && m.module_applies() == 1 && m.version.minor == 5;
          },
          {{h->companion, node, link_kind::report_framing}}};
}

// Two chips, each its own device: the primary takes image 0, the secondary images 0 and 1.
inline family_run dual_module_run(hidraw_testbed& bed, emu::dual_module_headset (*make)(std::uint16_t)) {
  emu::dual_module_headset pair = make(kVendorId);
  pair.primary->version = {1, 2, 0, 0, 3};
  pair.secondary->version = {1, 1, 0, 0, 4};
  pair.primary->version_after_update = {1, 3, 0, 0, 5};
  pair.secondary->version_after_update = {1, 3, 0, 0, 6};
  bed.add(pair.primary);
  const std::string node = bed.add(pair.secondary);
  auto primary_bt = pattern(2500, 11), secondary_bt = pattern(2038, 12), prompts = pattern(3100, 13);
  using images = std::map<int, std::vector<std::uint8_t>>;
  return {pair.primary,
          blocks_container(pair.primary->product_id(), {&primary_bt, &secondary_bt, &prompts}),
          [pair, primary_bt, secondary_bt, prompts] {
            return pair.primary->installed_images() == images{{0, primary_bt}} &&
                   pair.secondary->installed_images() == images{{0, secondary_bt}, {1, prompts}} &&
                   pair.primary->version.minor == 3 && pair.secondary->version.minor == 3 &&
                   pair.primary->applies() == 1 && pair.secondary->applies() == 1;
          },
          {{pair.secondary, node, link_kind::long_framing}}};
}

// The voice-prompt-comparing headset with older voice prompts than the container's: both images
// go, each with its own restart.
inline family_run vp_run(hidraw_testbed& bed, std::uint16_t pid) {
  auto h = std::make_shared<emu::vp_headset>(kVendorId, pid);
  h->version = {1, 2, 0, 0, 5};
  h->voice_prompts = {1, 2, 3};
  h->restart_drop_ms = 2'000;
  h->restart_ms = 6'000;
  auto bt = pattern(2500, 1), prompts = pattern(1500, 2);
  const emu::vp_version newer{1, 2, 4};
  h->register_image(bt, emu::image_effect{emu::version_bytes{1, 3, 0, 0, 7}, std::nullopt});
  h->register_image(prompts, emu::image_effect{std::nullopt, newer});
  bed.add(h);
  return {h,
          vp_container(pid, bt, prompts, newer),
          [h, bt, prompts, newer] {
            return h->installed() == std::vector<std::vector<std::uint8_t>>{bt, prompts} && h->version.minor == 3 &&
                   h->voice_prompts == newer;
          },
          {}};
}

inline const std::vector<family_case>& family_cases() {
  static const std::vector<family_case> cases = {
      {"zr", "hd_03", 0x5410, link_kind::long_framing,
       [](hidraw_testbed& bed, std::uint16_t pid) {
         return two_image_run<emu::zr_headset>(bed, pid, 5000, 2100,
                                               [](emu::zr_headset& h) { h.needs_download_mode = true; });
       }},
      {"zr_v2", "hd_25", 0x3350, link_kind::long_framing,
       [](hidraw_testbed& bed, std::uint16_t pid) {
         // Without a mesh module the second image has no taker.
         return two_image_run<emu::zr_v2_headset>(bed, pid, 3000, 700, {}, false);
       }},
      {"classic", "hd_14", 0x5100, link_kind::long_framing,
       [](hidraw_testbed& bed, std::uint16_t pid) {
         return two_image_run<emu::classic_headset>(bed, pid, 4100, 1019,
                                                    [](emu::classic_headset& h) { h.restart_ms = 1'000; });
       }},
      {"block_versioned", "hd_36", 0x4510, link_kind::report_framing,
       [](hidraw_testbed& bed, std::uint16_t pid) { return block_run(bed, pid); }},
      {"mesh_long", "hd_02", 0x3110, link_kind::long_framing,
       [](hidraw_testbed& bed, std::uint16_t pid) { return mesh_long_run(bed, pid, false); }},
      {"mesh_voice_trigger", "hd_04", 0x3210, link_kind::long_framing,
       [](hidraw_testbed& bed, std::uint16_t pid) { return mesh_long_run(bed, pid, true); }},
      {"mesh_report", "hd_07", 0x3211, link_kind::long_framing,
       [](hidraw_testbed& bed, std::uint16_t pid) { return mesh_report_run(bed, pid); }},
      {"mesh_companion", "hd_28", 0x5C30, link_kind::long_framing,
       [](hidraw_testbed& bed, std::uint16_t pid) { return mesh_companion_run(bed, pid); }},
      {"dual_module", "hd_01", 0x4210, link_kind::long_framing,
       [](hidraw_testbed& bed, std::uint16_t) { return dual_module_run(bed, emu::make_dual_module_headset); }},
      {"dual_module_pwx", "hd_19", 0x4530, link_kind::long_framing,
       [](hidraw_testbed& bed, std::uint16_t) { return dual_module_run(bed, emu::make_pwx_headset); }},
      {"vp_compare", "hd_41", 0x5B41, link_kind::long_framing,
       [](hidraw_testbed& bed, std::uint16_t pid) { return vp_run(bed, pid); }},
      {"camera", "hd_37", 0x4520, link_kind::report_framing,
       [](hidraw_testbed& bed, std::uint16_t pid) { return camera_run(bed, pid); }},
  };
  return cases;
}

}  // namespace zr::testing
