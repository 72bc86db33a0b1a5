// SPDX-License-Identifier: GPL-3.0-or-later
// The report-framing mesh family's rows in the recovery sweep and the hidraw testbed.
#include "emulator/family_model.hpp"
#include "families/mesh_report/model/mesh_report_headset.hpp"

namespace zr::emu {

namespace {

// The headset with its 0x3220 module plugged beside it.
std::function<rig(device_socket&, const camera_disk_site&)> mesh_report_rig(std::uint16_t pid) {
  // pid is captured by value, since the returned function outlives this call.
  return [pid](device_socket& s, const camera_disk_site&) {
    auto h = sweep_headset<mesh_report_headset>(s, pid);
    // The module is a device of its own on the bus, so it needs its own plug.
    s.plug(h->mesh);
    return rig_of(h, h->mesh, {h->mesh}, result_setter(h));
  };
}

std::vector<std::uint8_t> three_blocks(std::uint16_t pid) {
  return plain_blocks(pid, {test_pattern(2100, 7), test_pattern(700, 8), test_pattern(117, 9)});
}

// Each row names its device, because headset and module take separate commands: 0x52 goes to the
// headset, 0x5B to the module. Both sweep entries use this list, so it holds the voice trigger
// rows for either product.
const std::vector<step_code> kMeshReportSteps{kImageStartStep,
                                              kChunkStep,
                                              kImageEndStep,
                                              {step_role::headset, 0x52, step_kind::command, "mesh apply begin"},
                                              {step_role::headset, 0x53, step_kind::command, "mesh apply end"},
                                              kApplyStep,
                                              kResultStep,
                                              {step_role::module, 0x05, step_kind::image_start, "mesh block start"},
                                              {step_role::module, 0x06, step_kind::chunk, "mesh chunk"},
                                              {step_role::module, 0x5B, step_kind::command, "mesh block end"},
                                              {step_role::module, 0x08, step_kind::command, "mesh apply"},
                                              {step_role::module, 0x48, step_kind::command, "voice trigger"},
                                              {step_role::module, 0x47, step_kind::command, "IM501 check"}};

testbed_run mesh_report_run(device_socket& socket, std::uint16_t pid) {
  auto h = testbed_headset<mesh_report_headset>(socket, pid);
  testbed_module_versions(*h->mesh);
  // The node is kept for the run's last field, which lists the module with report framing, while
  // the testbed row gives the headset long framing.
  const std::string node = socket.plug(h->mesh);
  // The sizes differ, 2100, 700 and 59 + 58 = 117 bytes, so an image that lands in the wrong slot
  // cannot compare equal.
  auto bt = test_pattern(2100, 1), prompts = test_pattern(700, 2), mesh = test_pattern(59 + 58, 3);
  return {h,
          plain_blocks(pid, {bt, prompts, mesh}),
          [h, bt, prompts, mesh] {
            const auto& got = h->images();
            // count() goes before at(), so an image that did not arrive gives false instead of an
            // exception. The third block must be on the module, applied exactly once: a second
            // apply fails the run.
            return got.count(0) && got.at(0) == bt && got.count(1) && got.at(1) == prompts && h->version.minor == 3 &&
                   h->mesh->firmware() == mesh && h->mesh->module_applies() == 1 && h->mesh->version.minor == 5;
          },
          {{h->mesh, node, link_kind::report_framing}}};
}

}  // namespace

const family_model& mesh_report_family_model() {
  // Each sweep row gives its product twice, once for the row and once for the rig's capture, and
  // the two must agree.
  static const family_model entry{
      .family = "mesh_report",
      .sweep = {{"mesh_report_voice_hd07", "hd_07", 0x3210, mesh_report_rig(0x3210), three_blocks, kMeshReportSteps},
                {"mesh_report_hd07", "hd_07", 0x3211, mesh_report_rig(0x3211), three_blocks, kMeshReportSteps}},
      .testbed = {{"mesh_report", "hd_07", 0x3211, link_kind::long_framing, mesh_report_run}},
  };
  return entry;
}

}  // namespace zr::emu
