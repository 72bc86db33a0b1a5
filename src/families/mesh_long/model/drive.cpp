// SPDX-License-Identifier: GPL-3.0-or-later
// The long-framing mesh family's rows in the recovery sweep and the hidraw testbed.
#include "emulator/family_model.hpp"
#include "families/mesh_long/model/mesh_long_headset.hpp"

namespace zr::emu {

namespace {

// Makes the function that builds one sweep rig: a headset of this product on the given socket,
// with its mesh module. The product id is captured by value because the returned function runs
// after this call has ended. The camera disk argument is part of the shared signature and is not
// used here.
std::function<rig(device_socket&, const camera_disk_site&)> mesh_long_rig(std::uint16_t pid) {
  return [pid](device_socket& s, const camera_disk_site&) {
    auto h = sweep_headset<mesh_long_headset>(s, pid);
    return rig_of(h, h->mesh, {}, result_setter(h));
  };
}

// Makes the function that packs a sweep row's container. The images stand in block order:
// Bluetooth firmware, voice prompts, mesh firmware, IM501 firmware. The last two sit at the
// module's 58-byte chunk limit: 59 bytes take two chunks (58 + 1), 58 bytes exactly one.
std::function<std::vector<std::uint8_t>(std::uint16_t)> mesh_long_container(int blocks) {
  return [blocks](std::uint16_t pid) {
    std::vector<std::vector<std::uint8_t>> images{test_pattern(1100, 12), test_pattern(100, 13), test_pattern(59, 14),
                                                  test_pattern(58, 15)};
    // Cuts the list from its end, so 3 leaves out the IM501 image and 4 keeps them all. A larger
    // count would add empty images.
    images.resize(static_cast<std::size_t>(blocks));
    return plain_blocks(pid, images);
  };
}

// Each code is paired with the device it goes to, since headset and module number their commands
// separately. All four sweep rows share the table, even those whose update never sends the IM501
// check.
const std::vector<step_code> kMeshLongSteps{kImageStartStep,
                                            kChunkStep,
                                            kImageEndStep,
                                            {step_role::headset, 0x50, step_kind::command, "mesh wake"},
                                            {step_role::headset, 0x52, step_kind::command, "mesh apply begin"},
                                            {step_role::headset, 0x53, step_kind::command, "mesh apply end"},
                                            kApplyStep,
                                            kResultStep,
                                            {step_role::module, 0x05, step_kind::image_start, "mesh image start"},
                                            {step_role::module, 0x06, step_kind::chunk, "mesh chunk"},
                                            {step_role::module, 0x5A, step_kind::command, "mesh chunk CRC"},
                                            {step_role::module, 0x5B, step_kind::command, "mesh image end"},
                                            {step_role::module, 0x08, step_kind::command, "mesh apply"},
                                            {step_role::module, 0x47, step_kind::command, "IM501 check"}};

// The headset and its 0x3120 module, which shows only after the wake command and leaves with
// the headset's restart; the voice-trigger group also loads the IM501 image.
std::function<testbed_run(device_socket&, std::uint16_t)> mesh_long_run(bool voice_trigger) {
  return [voice_trigger](device_socket& socket, std::uint16_t pid) -> testbed_run {
    auto h = testbed_headset<mesh_long_headset>(socket, pid);
    testbed_module_versions(*h->mesh);
    const std::string node = socket.watch(h->mesh);
    // The sizes differ so that the headset's images cannot be mistaken for the module's. Here too
    // the mesh image needs a second chunk of one byte, and the IM501 image fills a single chunk.
    auto bt = test_pattern(1500, 1), prompts = test_pattern(100, 2), mesh = test_pattern(59, 3),
         im501 = test_pattern(58, 4);
    auto container =
        voice_trigger ? plain_blocks(pid, {bt, prompts, mesh, im501}) : plain_blocks(pid, {bt, prompts, mesh});
    return {h,
            container,
            [h, bt, prompts, mesh, im501, voice_trigger] {
              // The check holds copies of the images and compares them with what the models
              // received. Each count() comes before its at(), so a block that never arrived makes
              // the check false instead of throwing.
              const auto& got = h->images();
              const auto& m = *h->mesh;
              // The bytes alone are not enough: the module clears im501_loaded when image 1
              // starts, so the flag must have been set again since. Without voice trigger the
              // check demands the opposite, that image 1 was never sent.
              const bool im501_done = m.images().count(1) && m.images().at(1) == im501 && m.im501_loaded;
              // The IM501 step runs after the module is back from its restart.
              return got.count(0) && got.at(0) == bt && got.count(1) && got.at(1) == prompts && h->version.minor == 3 &&
                     m.firmware() == mesh && m.module_applies() == 1 &&
                     (voice_trigger ? im501_done && m.version.minor == 5 : !m.images().count(1));
            },
            {{h->mesh, node, link_kind::long_framing}}};
  };
}

}  // namespace

const family_model& mesh_long_family_model() {
  // Built once, on the first call, which must come after kMeshLongSteps has been initialised. In
  // each row the product id passed to the rig or run must agree with the id beside the key. The
  // Bluetooth-only product 0x321D still gets four blocks, so its row covers a container with more
  // images than are sent.
  static const family_model entry{
      .family = "mesh_long",
      .sweep =
          {{"mesh_long_hd02", "hd_02", 0x3110, mesh_long_rig(0x3110), mesh_long_container(3), kMeshLongSteps},
           {"mesh_long_voice_hd04", "hd_04", 0x3210, mesh_long_rig(0x3210), mesh_long_container(4), kMeshLongSteps},
           {"mesh_long_bt_only_hd04", "hd_04", 0x321D, mesh_long_rig(0x321D), mesh_long_container(4), kMeshLongSteps},
           {"mesh_long_voice_hd34", "hd_34", 0x3210, mesh_long_rig(0x3210), mesh_long_container(4), kMeshLongSteps}},
      .testbed = {{"mesh_long", "hd_02", 0x3110, link_kind::long_framing, mesh_long_run(false)},
                  {"mesh_voice_trigger", "hd_04", 0x3210, link_kind::long_framing, mesh_long_run(true)}},
  };
  return entry;
}

}  // namespace zr::emu
