// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR-V2 family's rows in the recovery sweep and the hidraw testbed.
#include "emulator/family_model.hpp"
#include "families/zr_v2/model/zr_v2_headset.hpp"

namespace zr::emu {

namespace {

std::function<rig(device_socket&, const camera_disk_site&)> zr_v2_rig(std::uint16_t pid) {
  return [pid](device_socket& s, const camera_disk_site&) {
    auto h = sweep_headset<zr_v2_headset>(s, pid);
    return rig_of(h, h->mesh, {}, result_setter(h));
  };
}

std::vector<std::uint8_t> two_images(std::uint16_t pid) {
  return plain_blocks(pid, {test_pattern(2100, 5), test_pattern(130, 6)});
}

const std::vector<step_code> kZrV2Steps{{step_role::headset, 0x0F, step_kind::command, "mesh mode on"},
                                        {step_role::headset, 0x10, step_kind::command, "mesh mode off"},
                                        {step_role::module, 0x00, step_kind::command, "mesh ping"},
                                        {step_role::module, 0x05, step_kind::image_start, "mesh image start"},
                                        {step_role::module, 0x06, step_kind::chunk, "mesh chunk"},
                                        {step_role::module, 0x07, step_kind::command, "mesh verify"},
                                        {step_role::module, 0x08, step_kind::command, "mesh apply"},
                                        kImageStartStep,
                                        kChunkStep,
                                        kLastChunkStep,
                                        kImageEndStep,
                                        kApplyStep,
                                        kResultStep};

// Without a mesh module the second image has no taker.
testbed_run zr_v2_run(device_socket& socket, std::uint16_t pid) {
  auto h = testbed_headset<zr_v2_headset>(socket, pid);
  auto bt = test_pattern(3000, 1), second = test_pattern(700, 2);
  return {h,
          plain_blocks(pid, {bt, second}),
          [h, bt] {
            const auto& got = h->images();
            return got.count(0) && got.at(0) == bt && h->version.minor == 3;
          },
          {}};
}

}  // namespace

const family_model& zr_v2_family_model() {
  static const family_model entry{
      .family = "zr_v2",
      .sweep = {{"zr_v2_hd25", "hd_25", 0x3350, zr_v2_rig(0x3350), two_images, kZrV2Steps},
                {"zr_v2_mesh_hd20", "hd_20", 0x3150, zr_v2_rig(0x3150), two_images, kZrV2Steps}},
      .testbed = {{"zr_v2", "hd_25", 0x3350, link_kind::long_framing, zr_v2_run}},
  };
  return entry;
}

}  // namespace zr::emu
