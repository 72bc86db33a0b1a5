// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/block/model/block_headset.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "device/link.hpp"
#include "emulator/bus.hpp"
#include "families/block/packets.hpp"
#include "platform/utf8_path.hpp"
#include "procedures/block_download.hpp"
#include "procedures/crc16.hpp"

namespace zr::emu {

namespace {
using namespace block_packets;
constexpr std::uint8_t kUnsupported = 2;
// Result bytes each command answers with; a refusal carries as many, so that the host
// gathers a complete answer and sees its status.
std::size_t result_size(std::uint8_t code) {
  switch (code) {
    case COMMAND_GET_VERSION: return kVersionResult;
    case COMMAND_GET_BT_ADDRESS: return kAddressResult;
    case COMMAND_READ_RECORD: return kRecordResult;
    case COMMAND_DOWNLOAD_DATA: return kChunkAckResult;
    case COMMAND_GET_DFU_RESULT:
    case COMMAND_CAMERA_STATUS: return kFlagResult;
    default: return 0;
  }
}
}  // namespace

block_headset::block_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : headset_model(vendor_id, product_id, path.empty() ? "emu/block/" + std::to_string(product_id) : std::move(path)) {
}

const version_bytes& block_headset::block_version(int type) const {
  auto it = block_versions.find(type);
  return it == block_versions.end() ? version : it->second;
}

bool block_headset::camera_on() const { return camera_on_at_ >= 0 && now() >= camera_on_at_; }

void block_headset::set_camera_on_at(std::int64_t at) {
  camera_on_at_ = at;
  if (!volumes || camera_volume < 0) return;
  if (at < 0)
    volumes->unmount(camera_volume);
  else if (!(camera_rebooted_ && disk_never_returns))
    volumes->mount(camera_volume, at);
}

reply block_headset::on_report_command(const std::uint8_t* report, std::size_t len) {
  if (len != 62) return refuse("report of " + std::to_string(len) + " bytes");
  // Every report, the hand-built data chunks too, carries report ID 1 and 60 in byte 1.
  if (report[0] != 0x01 || report[1] != 60)
    return refuse("report " + std::to_string(report[0]) + " with byte 1 = " + std::to_string(report[1]));
  reply r = handle(report);
  if (r.status != 0 && r.status != 1) r.data.resize(result_size(command_code(report)), 0);
  return r;
}

reply block_headset::handle(const std::uint8_t* report) {
  const std::uint8_t code = command_code(report);
  if (code == headset_faults().refuse_command) return refused();
  switch (code) {
    case COMMAND_GET_VERSION: {
      const std::uint8_t type = command_parameter(report);
      last_queried_type_ = type;
      // The camera reports its version only while it runs; switched off it reads as zeros.
      if (type == kCameraBlockType && has_camera && !camera_on())
        return done(std::vector<std::uint8_t>(kVersionResult, 0));
      const version_bytes& v = block_version(type);
      return done({v.major, v.minor, v.kind, v.third, v.build});
    }
    case COMMAND_GET_BT_ADDRESS: return done(std::vector<std::uint8_t>(address.begin(), address.end()));
    case COMMAND_READ_RECORD: {
      if (command_parameter(report) != kModelNameRecord) return reply{kUnsupported, {}};
      std::vector<std::uint8_t> text(model_name.begin(), model_name.end());
      text.resize(kRecordResult, 0);
      return done(std::move(text));
    }
    case COMMAND_START_DOWNLOAD: {
      if (auto refusal = begin_image(static_cast<int>(received_.size()))) return *refusal;
      start_parameter_ = command_parameter(report);
      pending_.clear();
      reply r = done();
      r.delay_ms = start_answer_ms;
      return r;
    }
    case COMMAND_DOWNLOAD_DATA: return on_chunk(report);
    case COMMAND_DOWNLOAD_DONE: return on_done(report);
    case ENTER_LOADER_MODE: return on_apply(report);
    case COMMAND_GET_DFU_RESULT: return done({last_result_});
    case COMMAND_CAMERA_ON: return on_camera_on();
    case COMMAND_CAMERA_REBOOT: return on_camera_reboot();
    case COMMAND_CAMERA_STATUS: return done({camera_on() ? kCameraOn : kCameraOff});
    default: return reply{kUnsupported, {}};
  }
}

reply block_headset::on_chunk(const std::uint8_t* report) {
  if (!receiving()) return refuse("data chunk without a start command");
  const std::size_t n = chunk_length(report);
  if (n == 0 || n > kBlockChunkSize) return refuse("chunk length " + std::to_string(n));
  if (auto fault = chunk_fault()) return *fault;
  const std::uint8_t* data = chunk_data(report);
  append_image(data, n);
  pending_.insert(pending_.end(), data, data + n);
  std::uint16_t crc = crc16_xmodem(data, n);
  if (chunk_number_++ == wrong_crc_chunk) crc ^= 0x5A5A;
  return done({static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)});
}

reply block_headset::on_done(const std::uint8_t* report) {
  if (!receiving()) return refuse("end of block without a start command");
  if (!end_marker_ok(report))
    return refuse("end of block with bytes 3, 4 = " + std::to_string(report[kParameterAt]) + ", " +
                  std::to_string(report[kParameterAt + 1]));
  if (end_crc(report) != crc16_xmodem(pending_.data(), pending_.size())) {
    abandon_image();
    return refuse("block CRC mismatch");
  }
  finish_image();
  received_.push_back(received_block{start_parameter_, pending_});
  block_ready_ = true;
  reply r = done();
  r.delay_ms = done_answer_ms;
  return r;
}

reply block_headset::on_apply(const std::uint8_t* report) {
  if (!block_ready_ && !camera_ready_) return refuse("apply without a block");
  const int type = camera_ready_ && !block_ready_ ? kCameraBlockType
                                                  : (start_parameter_ != 0 ? start_parameter_ : last_queried_type_);
  applies_.push_back(apply_record{command_parameter(report), type});
  block_ready_ = camera_ready_ = false;
  last_queried_type_ = 0;
  last_result_ = 0;
  const std::uint8_t result = apply_result;
  restart(
      apply_restart_ms,
      [this, result, type] {
        last_result_ = result;
        if (result != 1) return;
        auto it = versions_after_apply.find(type);
        block_versions[type] = it == versions_after_apply.end() ? version_after_update : it->second;
      },
      restart_drop_ms);
  return apply_unanswered ? reply{0, {}, true} : done();
}

reply block_headset::on_camera_on() {
  if (camera_never_on || camera_on_at_ >= 0) return done();
  // A camera still restarting ignores the switch-on.
  if (camera_reboot_at_ >= 0 && now() < camera_reboot_at_ + camera_rearm_ms) return done();
  if (camera_rebooted_) {
    set_camera_on_at(now() + camera_reboot_boot_ms);
    return done();
  }
  if (++camera_on_requests_ >= camera_on_rounds) set_camera_on_at(now() + camera_boot_ms);
  return done();
}

reply block_headset::on_camera_reboot() {
  ++camera_reboots_;
  if (volumes && camera_volume >= 0 && volumes->is_mounted(camera_volume)) {
    std::ifstream in(utf8_path(volumes->root(camera_volume) + "/" + camera_file_name), std::ios::binary);
    if (in) {
      camera_firmware_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      camera_ready_ = true;
    }
  }
  if (!camera_never_off) {
    camera_reboot_at_ = now();
    auto off = [this] {
      camera_rebooted_ = true;
      camera_on_requests_ = 0;
      set_camera_on_at(-1);
    };
    if (bus())
      bus()->schedule(now() + camera_off_ms, off);
    else
      off();
  }
  if (camera_restarts_headset) restart(restart_ms, {}, restart_drop_ms);
  return done();
}

}  // namespace zr::emu
