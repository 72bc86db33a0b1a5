// SPDX-License-Identifier: GPL-3.0-or-later
// The block-versioned family's rows in the recovery sweep and the hidraw testbed, the camera
// members too.
#include <filesystem>
#include <random>

#include "emulator/family_model.hpp"
#include "families/block/block_update.hpp"
#include "families/block/model/block_headset.hpp"
#include "platform/utf8_path.hpp"
#include "platform/volumes.hpp"
#include "procedures/container_writer.hpp"

namespace zr::emu {

namespace {

// Supplies the emulated headsets and firmware containers for two kinds of run. For a sweep row,
// block_rig puts the devices on the bus and typed_blocks builds the container, so the two have to
// agree on product, block types and camera file name. For a testbed run, block_run and camera_run
// each return a headset, a container and a check that compares what the headset took with the
// bytes packed. The parts travel as closures, and the shared pointers they capture keep the
// headset and its disk alive after the building function has returned.
constexpr std::array<std::int32_t, 5> kNewBlock{2, 0, 2, 0, 1};

block_spec typed(std::int32_t type, std::vector<std::uint8_t> bytes, std::string file_name = {}) {
  block_spec b;
  b.bytes = std::move(bytes);
  b.extended = extended_info{type, true, kNewBlock, std::move(file_name)};
  return b;
}

// The result runs long after this call, so it captures the file name by value; capturing the
// reference would leave it dangling once the default or a temporary argument is gone.
std::function<std::vector<std::uint8_t>(std::uint16_t)> typed_blocks(std::int32_t second_type,
                                                                     const std::string& file_name = {}) {
  return [second_type, file_name](std::uint16_t pid) {
    container_spec spec;
    spec.product_id = pid;
    spec.force_extended_table = true;
    // Sizes that are no multiple of the 58-byte chunk exercise the short last chunk: 117 bytes
    // make 58, 58 and 1, and 700 sent as block type 1 make twelve full chunks and one of 4.
    spec.blocks = {typed(0, test_pattern(117, 3)), typed(second_type, test_pattern(700, 4), file_name)};
    return build_container(spec);
  };
}

// An aggregate filled by position in the sweep rows: a row that stops after with_companion keeps
// both defaults, and only the hd_40 row sets the last two.
struct block_setup {
  std::uint16_t pid;
  bool camera;
  bool with_companion;
  bool camera_restarts = false;
  std::string camera_file = "QTRLX.BRN";
};

std::function<rig(device_socket&, const camera_disk_site&)> block_rig(const block_setup& b) {
  // The setup is copied in because the rows pass temporaries. Each call makes a fresh headset, so
  // a fault set in one rig does not carry over to the next.
  return [b](device_socket& socket, const camera_disk_site& disk) {
    auto h = sweep_headset<block_headset>(socket, b.pid);
    h->has_camera = b.camera;
    h->volumes = disk.volumes;
    h->camera_volume = disk.camera_volume;
    h->camera_restarts_headset = b.camera_restarts;
    h->camera_file_name = b.camera_file;
    rig r = rig_of(h, nullptr, {}, result_setter(h));
    // These hooks exist only for camera rows. They own the headset through the captured pointer,
    // and clearing resets just the one flag that losing the disk sets.
    if (b.camera) {
      r.lose_camera_disk = [h] { h->disk_never_returns = true; };
      r.clear_model_faults = [h] { h->disk_never_returns = false; };
    }
    if (b.with_companion) {
      // The companion is a second device on the same socket, speaking the long framing; the rig
      // keeps it in beside so that it is known along with the headset.
      auto c = std::make_shared<long_framing_headset>(kVendorId, kBlockCompanionProductId, "emu/companion");
      socket.plug(c);
      r.beside.push_back(c);
    }
    return r;
  };
}

// Maps command codes to step roles and names for all six rows. The three camera codes stay in the
// table for rows without a camera too, so one list serves both.
const std::vector<step_code> kBlockSteps{{step_role::headset, 0x01, step_kind::command, "block version check"},
                                         {step_role::headset, 0x05, step_kind::image_start, "block start"},
                                         {step_role::headset, 0x06, step_kind::chunk, "block chunk"},
                                         {step_role::headset, 0x5B, step_kind::command, "block end"},
                                         kApplyStep,
                                         kResultStep,
                                         {step_role::headset, 0x22, step_kind::command, "camera status"},
                                         {step_role::headset, 0x20, step_kind::command, "camera on"},
                                         {step_role::headset, 0x21, step_kind::command, "camera restart"}};

testbed_run block_run(device_socket& socket, std::uint16_t pid) {
  auto h = testbed_headset<block_headset>(socket, pid);
  // 130 bytes need three chunks (58, 58, 14) and 59 need two (58, 1), so both blocks end on a
  // partial chunk.
  auto main_fw = test_pattern(130, 1), extra = test_pattern(59, 2);
  auto block = [](std::int32_t type, std::vector<std::uint8_t> bytes) {
    block_spec b;
    b.bytes = std::move(bytes);
    // The flag is false and the version empty here, unlike in typed above, so these blocks carry
    // no version to compare.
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
            // Order counts as well as content: block 0 has to arrive first. The container holds no
            // version, so the minor of 3 comes from what the model reports after an apply.
            return h->blocks_received().size() == 2 && h->blocks_received()[0].bytes == main_fw &&
                   h->blocks_received()[1].bytes == extra && h->block_version(0).minor == 3;
          },
          {}};
}

// The camera's disk is no HID device: an emulated volume in a folder of its own stands in for
// the platform's volume service while the run lives, and the headset mounts it as its camera
// comes on. The headset lets go of it first, since the testbed's bus outlives the run.
struct camera_disk {
  explicit camera_disk(std::shared_ptr<block_headset> h) : headset(std::move(h)) {
    std::random_device rd;
    // Two random numbers in the name keep runs at the same time from sharing a folder, which
    // matters because the destructor deletes the whole tree.
    dir = std::filesystem::temp_directory_path() / ("zr-hidraw-cam-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir / "DCIM");
    headset->volumes = &volumes;
    headset->camera_volume = volumes.add(utf8_text(dir), true, false);
  }
  ~camera_disk() {
    // The body runs before the members are destroyed, so the headset drops its raw pointer while
    // volumes still exists. The error code overload keeps a failed removal from throwing out of
    // the destructor.
    headset->volumes = nullptr;
    headset->camera_volume = -1;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // The headset points at this object's volumes member, so a copy would have a volume set the
  // headset knows nothing of, and two destructors removing one folder.
  camera_disk(const camera_disk&) = delete;
  camera_disk& operator=(const camera_disk&) = delete;

  std::shared_ptr<block_headset> headset;
  std::filesystem::path dir;
  emulated_volumes volumes;
  // Declared after volumes because it refers to it: it is built once volumes exists, before the
  // constructor body adds the disk, and goes away before volumes does.
  scoped_volume_service guard{volumes};
};

// The block-versioned headset with a camera: the main block over HID, the camera's firmware
// copied to its disk.
testbed_run camera_run(device_socket& socket, std::uint16_t pid) {
  auto h = testbed_headset<block_headset>(socket, pid);
  auto disk = std::make_shared<camera_disk>(h);
  auto main_fw = test_pattern(130, 1), camera_fw = test_pattern(5000, 3);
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
            // One received block is right for a container of two: type 2 arrives as a file on the
            // disk and is compared through camera_firmware. The container's minor is 0, so a 3 for
            // either type shows that the model counted an apply for it.
            return h->blocks_received().size() == 1 && h->blocks_received()[0].bytes == main_fw &&
                   h->camera_firmware() == camera_fw && h->block_version(0).minor == 3 &&
                   h->block_version(2).minor == 3;
          },
          {}};
}

}  // namespace

const family_model& block_family_model() {
  // Built on the first call and shared afterwards. Rows without a camera use second block type 1,
  // camera rows type 2. For hd_40 the name "CAMFW.BIN" must be the same in the rig and the
  // container, since that key writes the file under its record's name.
  static const family_model entry{
      .family = "block",
      .sweep = {{"block_hd35", "hd_35", 0x4510, block_rig({0x4510, false, false}), typed_blocks(1), kBlockSteps},
                {"block_hd36", "hd_36", 0x4510, block_rig({0x4510, false, false}), typed_blocks(1), kBlockSteps},
                {"block_hd38", "hd_38", 0x4510, block_rig({0x4510, false, true}), typed_blocks(1), kBlockSteps},
                {"camera_hd37", "hd_37", 0x4520, block_rig({0x4520, true, false}), typed_blocks(2), kBlockSteps},
                {"camera_hd39", "hd_39", 0x4520, block_rig({0x4520, true, true}), typed_blocks(2), kBlockSteps},
                {"camera_hd40", "hd_40", 0x4520, block_rig({0x4520, true, false, true, "CAMFW.BIN"}),
                 typed_blocks(2, "CAMFW.BIN"), kBlockSteps}},
      .testbed = {{"block_versioned", "hd_36", 0x4510, link_kind::report_framing, block_run},
                  {"camera", "hd_37", 0x4520, link_kind::report_framing, camera_run}},
  };
  return entry;
}

}  // namespace zr::emu
