// SPDX-License-Identifier: GPL-3.0-or-later
// The classic two-image family's rows in the recovery sweep and the hidraw testbed.
#include "emulator/family_model.hpp"
#include "families/classic/model/classic_headset.hpp"

namespace zr::emu {

namespace {

std::function<rig(device_socket&, const camera_disk_site&)> classic_rig(std::uint16_t pid) {
  return [pid](device_socket& s, const camera_disk_site&) { return rig_of(sweep_headset<classic_headset>(s, pid)); };
}

std::vector<std::uint8_t> two_images(std::uint16_t pid) {
  return plain_blocks(pid, {test_pattern(2100, 1), test_pattern(700, 2)});
}

const std::vector<step_code> kClassicSteps{kImageStartStep, kChunkStep, kImageEndStep, kButtonStep, kApplyStep};

testbed_run classic_run(device_socket& socket, std::uint16_t pid) {
  auto h = testbed_headset<classic_headset>(socket, pid);
  h->restart_ms = 1'000;
  return two_image_testbed_run(h, pid, 4100, 1019);
}

}  // namespace

const family_model& classic_family_model() {
  static const family_model entry{
      .family = "classic",
      .sweep = {{"classic_hd14", "hd_14", 0x5C14, classic_rig(0x5C14), two_images, kClassicSteps},
                {"classic_hd16", "hd_16", 0x5610, classic_rig(0x5610), two_images, kClassicSteps},
                {"classic_hd17", "hd_17", 0x5C17, classic_rig(0x5C17), two_images, kClassicSteps},
                {"classic_hd18", "hd_18", 0x5520, classic_rig(0x5520), two_images, kClassicSteps}},
      .testbed = {{"classic", "hd_14", 0x5100, link_kind::long_framing, classic_run}},
  };
  return entry;
}

}  // namespace zr::emu
