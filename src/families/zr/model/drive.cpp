// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR family's rows in the recovery sweep and the hidraw testbed.
#include "emulator/family_model.hpp"
#include "families/zr/model/zr_headset.hpp"

namespace zr::emu {

namespace {

rig zr_rig(device_socket& socket, std::uint16_t pid, bool download_mode) {
  auto h = sweep_headset<zr_headset>(socket, pid);
  h->needs_download_mode = download_mode;
  return rig_of(h, nullptr, {}, result_setter(h));
}

std::vector<std::uint8_t> two_images(std::uint16_t pid) {
  return plain_blocks(pid, {test_pattern(2100, 1), test_pattern(700, 2)});
}

const std::vector<step_code> kZrSteps{{step_role::headset, 0x0E, step_kind::command, "download mode"},
                                      kImageStartStep,
                                      kChunkStep,
                                      kImageEndStep,
                                      kButtonStep,
                                      kApplyStep,
                                      kResultStep};

testbed_run zr_run(device_socket& socket, std::uint16_t pid) {
  auto h = testbed_headset<zr_headset>(socket, pid);
  h->needs_download_mode = true;
  return two_image_testbed_run(h, pid, 5000, 2100);
}

}  // namespace

const family_model& zr_family_model() {
  static const family_model entry{
      .family = "zr",
      .sweep = {{"zr_hd03", "hd_03", 0x5410,
                 [](device_socket& s, const camera_disk_site&) { return zr_rig(s, 0x5410, true); }, two_images,
                 kZrSteps},
                {"zr_hd15", "hd_15", 0x5C15,
                 [](device_socket& s, const camera_disk_site&) { return zr_rig(s, 0x5C15, false); }, two_images,
                 kZrSteps}},
      .testbed = {{"zr", "hd_03", 0x5410, link_kind::long_framing, zr_run}},
  };
  return entry;
}

}  // namespace zr::emu
