// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A block-versioned headset (hd_35 .. hd_40) on the report framing: a version per block type,
// blocks received in 58-byte chunks whose CRC it echoes and a closing CRC of the whole block it
// checks, apply with a restart, the apply's result, the model-name record, and for the camera
// members a camera whose removable disk (an emulated volume) holds DCIM while the camera is on
// and whose restart takes the firmware file from the disk's root.
//
// The device cannot tell which block type a block with start parameter 0 is: an apply counts
// for the type in the start command when that is not 0, else for the type last asked with the
// version command since the previous apply (0 when none was).
#include <map>
#include <string>
#include <vector>

#include "emulator/camera_volume.hpp"
#include "emulator/models/common.hpp"
#include "families/block/camera.hpp"

namespace zr::emu {

class block_headset : public headset_model {
 public:
  block_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {});

  struct received_block {
    std::uint8_t start_parameter = 0;
    std::vector<std::uint8_t> bytes;
  };
  struct apply_record {
    std::uint8_t parameter = 0;  // byte 3 of the apply command
    int block_type = 0;          // the type it counted for; 2 with a camera file taken
  };

  // The versions by block type (a type not listed reports `version`), and what a type reports
  // after its block has been applied (a type not listed: version_after_update).
  std::map<int, version_bytes> block_versions;
  std::map<int, version_bytes> versions_after_apply;
  std::string model_name = "ZR Block";  // record 2, sent as 58 bytes (unterminated when longer)
  std::uint8_t apply_result = 1;        // result byte after the next apply
  // After a command that restarts it the headset stays on the bus for restart_drop_ms (writing
  // its flash; no result yet), then is off for apply_restart_ms (restart_ms after a camera
  // restart).
  std::int64_t restart_drop_ms = 2'000;
  std::int64_t apply_restart_ms = 8'000;
  // Time to answer: the start command erases the block's area, the end of block checks it.
  std::int64_t start_answer_ms = 800;
  std::int64_t done_answer_ms = 200;

  // Faults beyond the headset plan.
  int wrong_crc_chunk = -1;       // this chunk (counted over the headset's life) is echoed with another CRC
  bool apply_unanswered = false;  // the apply command restarts the headset without an answer

  // The camera. volumes and camera_volume name its disk; the file it takes at a restart.
  // Block type 2 is the camera's firmware, whose version reads as zeros while it is off.
  bool has_camera = true;
  emulated_volumes* volumes = nullptr;
  int camera_volume = -1;
  std::string camera_file_name = kCameraFixedFileName;  // relative to the disk's root, '/'-separated
  int camera_on_rounds = 2;                             // switch-on commands before the camera comes on
  std::int64_t camera_boot_ms = 300;                    // from the last of them to the camera being on
  std::int64_t camera_reboot_boot_ms = 20'000;          // after its restart, from the switch-on to on
  std::int64_t camera_off_ms = 1'500;                   // from the restart command to off, its disk gone
  std::int64_t camera_rearm_ms = 4'000;                 // from the restart command until it takes a switch-on
  bool camera_restarts_headset = false;                 // hd_40: the camera restart restarts the headset
  bool camera_never_on = false;
  bool camera_never_off = false;
  bool disk_never_returns = false;  // after the camera restart the disk stays away

  bool camera_on() const;
  int camera_reboots() const { return camera_reboots_; }
  const std::vector<std::uint8_t>& camera_firmware() const { return camera_firmware_; }
  const std::vector<received_block>& blocks_received() const { return received_; }
  const std::vector<apply_record>& applies() const { return applies_; }
  std::uint8_t last_result() const override { return last_result_; }
  const version_bytes& block_version(int type) const;

 protected:
  reply on_report_command(const std::uint8_t* report, std::size_t len) override;

 private:
  reply handle(const std::uint8_t* report);
  reply on_chunk(const std::uint8_t* report);
  reply on_done(const std::uint8_t* report);
  reply on_apply(const std::uint8_t* report);
  reply on_camera_on();
  reply on_camera_reboot();
  void set_camera_on_at(std::int64_t at);

  std::uint8_t start_parameter_ = 0;
  std::vector<std::uint8_t> pending_;
  bool block_ready_ = false;   // a block complete since the last apply
  bool camera_ready_ = false;  // a camera file taken since the last apply
  int last_queried_type_ = 0;
  int chunk_number_ = 0;
  std::vector<received_block> received_;
  std::vector<apply_record> applies_;
  std::uint8_t last_result_ = 0;

  std::int64_t camera_on_at_ = -1;  // -1: off
  int camera_on_requests_ = 0;
  bool camera_rebooted_ = false;
  std::int64_t camera_reboot_at_ = -1;
  int camera_reboots_ = 0;
  std::vector<std::uint8_t> camera_firmware_;
};

}  // namespace zr::emu
