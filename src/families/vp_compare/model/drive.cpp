// SPDX-License-Identifier: GPL-3.0-or-later
// The voice-prompt-comparing family's rows in the recovery sweep and the hidraw testbed.
#include "emulator/family_model.hpp"
#include "families/vp_compare/model/vp_headset.hpp"
#include "procedures/container_writer.hpp"

namespace zr::emu {

namespace {

// The headset knows what each image installs; the firmware record of the container names the
// version the Bluetooth image installs.
const std::vector<std::uint8_t>& sweep_firmware() {
  static const std::vector<std::uint8_t> bytes = test_pattern(2100, 19);
  return bytes;
}
const std::vector<std::uint8_t>& sweep_prompts() {
  static const std::vector<std::uint8_t> bytes = test_pattern(1100, 20);
  return bytes;
}
constexpr version_bytes kVpInstalled{1, 3, 0, 0, 7};

rig vp_rig(device_socket& socket, const camera_disk_site&) {
  auto h = std::make_shared<vp_headset>(kVendorId, 0x5B41);
  h->version = {1, 2, 0, 0, 5};
  h->voice_prompts = {1, 2, 3};
  h->register_image(sweep_firmware(), image_effect{kVpInstalled, std::nullopt});
  h->register_image(sweep_prompts(), image_effect{std::nullopt, vp_version{1, 2, 4}});
  socket.plug(h);
  rig r = rig_of(h);
  // The model decides each apply's result from its cycle's plan.
  r.set_apply_result = [h](std::uint8_t v) { h->cycle_faults[h->cycle()].result = v; };
  r.clear_model_faults = [h] { h->cycle_faults.clear(); };
  return r;
}

const std::vector<step_code> kVpSteps{{step_role::headset, 0x01, step_kind::command, "version check"},
                                      {step_role::headset, 0x0F, step_kind::command, "mesh mode on"},
                                      {step_role::headset, 0x10, step_kind::command, "mesh mode off"},
                                      kImageStartStep,
                                      kChunkStep,
                                      kLastChunkStep,
                                      kImageEndStep,
                                      kApplyStep,
                                      kResultStep};

// The headset with older voice prompts than the container's: both images go, each with its own
// restart.
testbed_run vp_run(device_socket& socket, std::uint16_t pid) {
  auto h = std::make_shared<vp_headset>(kVendorId, pid);
  h->version = {1, 2, 0, 0, 5};
  h->voice_prompts = {1, 2, 3};
  h->restart_drop_ms = 2'000;
  h->restart_ms = 6'000;
  auto bt = test_pattern(2500, 1), prompts = test_pattern(1500, 2);
  const vp_version newer{1, 2, 4};
  h->register_image(bt, image_effect{version_bytes{1, 3, 0, 0, 7}, std::nullopt});
  h->register_image(prompts, image_effect{std::nullopt, newer});
  socket.plug(h);
  return {h,
          vp_container(pid, bt, prompts, newer),
          [h, bt, prompts, newer] {
            return h->installed() == std::vector<std::vector<std::uint8_t>>{bt, prompts} && h->version.minor == 3 &&
                   h->voice_prompts == newer;
          },
          {}};
}

}  // namespace

const family_model& vp_compare_family_model() {
  static const family_model entry{
      .family = "vp_compare",
      .sweep = {{"vp_compare_hd41", "hd_41", 0x5B41, vp_rig,
                 [](std::uint16_t pid) {
                   return vp_container(pid, sweep_firmware(), sweep_prompts(), {1, 2, 4});
                 },
                 kVpSteps}},
      .testbed = {{"vp_compare", "hd_41", 0x5B41, link_kind::long_framing, vp_run}},
  };
  return entry;
}

}  // namespace zr::emu
