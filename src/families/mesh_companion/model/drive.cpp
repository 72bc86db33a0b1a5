// SPDX-License-Identifier: GPL-3.0-or-later
// The mesh-companion family's rows in the recovery sweep and the hidraw testbed.
#include "emulator/family_model.hpp"
#include "families/mesh_companion/model/mesh_companion_headset.hpp"

namespace zr::emu {

namespace {

// The headset with its 0x3220 companion plugged beside it.
rig companion_rig(device_socket& s, const camera_disk_site&) {
  auto h = sweep_headset<mesh_companion_headset>(s, 0x5C30);
  s.plug(h->companion);
  return rig_of(h, h->companion, {h->companion}, result_setter(h));
}

std::vector<std::uint8_t> two_blocks(std::uint16_t pid) {
  return plain_blocks(pid, {test_pattern(2100, 10), test_pattern(117, 11)});
}

const std::vector<step_code> kCompanionSteps{kImageStartStep,
                                             kChunkStep,
                                             kLastChunkStep,
                                             kImageEndStep,
                                             kApplyStep,
                                             kResultStep,
                                             {step_role::module, 0x05, step_kind::image_start, "mesh block start"},
                                             {step_role::module, 0x06, step_kind::chunk, "mesh chunk"},
                                             {step_role::module, 0x5B, step_kind::command, "mesh block end"},
                                             {step_role::module, 0x08, step_kind::command, "mesh apply"}};

// The module's block first, then the headset's image.
testbed_run companion_run(device_socket& socket, std::uint16_t pid) {
  auto h = testbed_headset<mesh_companion_headset>(socket, pid);
  testbed_module_versions(*h->companion);
  const std::string node = socket.plug(h->companion);
  auto bt = test_pattern(1019 * 2 + 7, 21), mesh = test_pattern(58 * 3, 22);
  return {h,
          plain_blocks(pid, {bt, mesh}),
          [h, bt, mesh] {
            const auto& got = h->images();
            const auto& m = *h->companion;
            return got.size() == 1 && got.count(0) && got.at(0) == bt && h->version.minor == 3 &&
                   m.firmware() == mesh && m.module_applies() == 1 && m.version.minor == 5;
          },
          {{h->companion, node, link_kind::report_framing}}};
}

}  // namespace

const family_model& mesh_companion_family_model() {
  static const family_model entry{
      .family = "mesh_companion",
      .sweep = {{"mesh_companion_hd28", "hd_28", 0x5C30, companion_rig, two_blocks, kCompanionSteps}},
      .testbed = {{"mesh_companion", "hd_28", 0x5C30, link_kind::long_framing, companion_run}},
  };
  return entry;
}

}  // namespace zr::emu
