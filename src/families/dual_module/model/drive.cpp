// SPDX-License-Identifier: GPL-3.0-or-later
// The dual-module family's rows in the recovery sweep and the hidraw testbed.
#include <map>

#include "emulator/family_model.hpp"
#include "families/dual_module/model/dual_module_headsets.hpp"

namespace zr::emu {

namespace {

// The primary chip is the headset, the secondary the module beside it.
std::function<rig(device_socket&, const camera_disk_site&)> dual_rig(dual_module_headset (*make)(std::uint16_t)) {
  return [make](device_socket& socket, const camera_disk_site&) {
    dual_module_headset h = make(kVendorId);
    for (const auto& m : {h.primary, h.secondary}) {
      m->version = kSweepOld;
      m->version_after_update = kSweepNew;
    }
    socket.plug(h.primary);
    socket.plug(h.secondary);
    return rig_of(h.primary, h.secondary, {h.secondary}, [p = h.primary, s = h.secondary](std::uint8_t v) {
      p->apply_result = v;
      s->apply_result = v;
    });
  };
}

std::vector<std::uint8_t> dual_container(std::uint16_t pid) {
  return plain_blocks(pid, {test_pattern(1100, 16), test_pattern(1019, 17), test_pattern(500, 18)});
}

const std::vector<step_code> kDualSteps{kImageStartStep,
                                        kChunkStep,
                                        kImageEndStep,
                                        kApplyStep,
                                        kResultStep,
                                        {step_role::module, 0x05, step_kind::image_start, "second image start"},
                                        {step_role::module, 0x06, step_kind::chunk, "second chunk"},
                                        {step_role::module, 0x07, step_kind::command, "second image end"},
                                        {step_role::module, 0x08, step_kind::command, "second apply"},
                                        {step_role::module, 0x0A, step_kind::result, "second result"}};

// Two chips, each its own device: the primary takes image 0, the secondary images 0 and 1.
std::function<testbed_run(device_socket&, std::uint16_t)> dual_run(dual_module_headset (*make)(std::uint16_t)) {
  return [make](device_socket& socket, std::uint16_t) -> testbed_run {
    dual_module_headset pair = make(kVendorId);
    pair.primary->version = {1, 2, 0, 0, 3};
    pair.secondary->version = {1, 1, 0, 0, 4};
    pair.primary->version_after_update = {1, 3, 0, 0, 5};
    pair.secondary->version_after_update = {1, 3, 0, 0, 6};
    socket.plug(pair.primary);
    const std::string node = socket.plug(pair.secondary);
    auto primary_bt = test_pattern(2500, 11), secondary_bt = test_pattern(2038, 12), prompts = test_pattern(3100, 13);
    using images = std::map<int, std::vector<std::uint8_t>>;
    return {pair.primary,
            plain_blocks(pair.primary->product_id(), {primary_bt, secondary_bt, prompts}),
            [pair, primary_bt, secondary_bt, prompts] {
              return pair.primary->installed_images() == images{{0, primary_bt}} &&
                     pair.secondary->installed_images() == images{{0, secondary_bt}, {1, prompts}} &&
                     pair.primary->version.minor == 3 && pair.secondary->version.minor == 3 &&
                     pair.primary->applies() == 1 && pair.secondary->applies() == 1;
            },
            {{pair.secondary, node, link_kind::long_framing}}};
  };
}

}  // namespace

const family_model& dual_module_family_model() {
  static const family_model entry{
      .family = "dual_module",
      .sweep = {{"dual_hd01", "hd_01", 0x4210, dual_rig(make_dual_module_headset), dual_container, kDualSteps},
                {"dual_pwx_hd19", "hd_19", 0x4530, dual_rig(make_pwx_headset), dual_container, kDualSteps}},
      .testbed = {{"dual_module", "hd_01", 0x4210, link_kind::long_framing, dual_run(make_dual_module_headset)},
                  {"dual_module_pwx", "hd_19", 0x4530, link_kind::long_framing, dual_run(make_pwx_headset)}},
  };
  return entry;
}

}  // namespace zr::emu
