// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/block/camera.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "device/exchange.hpp"
#include "device/reconnect.hpp"
#include "device/result_codes.hpp"
#include "families/block/packets.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "platform/volumes.hpp"

namespace zr {

namespace {

using namespace block_packets;

constexpr int kCommandTimeoutMs = 500;
constexpr std::int64_t kCameraRoundMs = 1000;
constexpr std::int64_t kCameraOffWaitMs = 3000;
constexpr std::int64_t kCameraSettleMs = 2000;
constexpr std::int64_t kCameraOnWaitMs = 1000;
constexpr std::int64_t kHeadsetDropMs = 5000;
constexpr std::int64_t kDiskDivisorMs = 96;
constexpr int kDiskTimeoutS = 120;

// Status answers with one result byte, the switch-on and restart with none.
int camera_command(hid_handle handle, std::uint8_t code, std::uint8_t* response) {
  const std::size_t result = code == COMMAND_CAMERA_STATUS ? kFlagResult : 0;
  return send_report_command(handle, code, 0, expected_length(result), kCommandTimeoutMs, response);
}

// Creates the file, writes it in pieces of at most 1 MiB (a short write goes on with the
// rest) and flushes it; at any failure the file is removed.
int write_camera_file(const std::string& path, const std::uint8_t* data, std::size_t length) {
  volume_service& volumes = current_volumes();
  int error = 0;
  std::unique_ptr<file_writer> file = volumes.create_file(path, error);
  if (!file) {
    log_printf("[ERROR] CreateFile failed: %s (GLE=%lu)\n", path.c_str(), static_cast<unsigned long>(error));
    return kErrWrite;
  }
  std::size_t written = 0;
  while (written < length) {
    const std::size_t piece = std::min(length - written, kCameraWritePiece);
    error = 0;
    const long long n = file->write(data + written, piece, error);
    if (n <= 0) {
      log_printf("[ERROR] WriteFile failed (GLE=%lu)\n", static_cast<unsigned long>(error));
      file.reset();
      volumes.remove_file(path);
      return kErrWrite;
    }
    written += static_cast<std::size_t>(n);
  }
  error = 0;
  if (!file->finish(error)) {
    log_printf("[ERROR] WriteFile failed (GLE=%lu)\n", static_cast<unsigned long>(error));
    file.reset();
    volumes.remove_file(path);
    return kErrWrite;
  }
  return kOk;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

int camera_power_on(hid_handle handle) {
  std::uint8_t response[kReportSize] = {};
  for (int round = 0; round < kCameraOnRounds; ++round) {
    int r = camera_command(handle, COMMAND_CAMERA_STATUS, response);
    if (r != kOk) return r;
    if (flag_of(response) == kCameraOn) return kOk;
    r = camera_command(handle, COMMAND_CAMERA_ON, response);
    if (r != kOk) return r;
    sleep_ms(kCameraRoundMs);
  }
  return kErrCameraOn;
}

std::string find_camera_disk(std::int64_t divisor_ms, int timeout_s) {
  const std::int64_t start = now_ms();
  for (;;) {
    for (const std::string& root : removable_volumes()) {
      if (!current_volumes().directory_exists(join_path(root, "DCIM"))) continue;
      if (timeout_s > 0) log_printf("\b\b\b\b%3d%%", 100);
      return root;
    }
    const std::uint64_t elapsed = static_cast<std::uint64_t>(now_ms() - start);
    if (timeout_s <= 0 || elapsed / 1000 >= static_cast<std::uint64_t>(timeout_s)) return {};
    const std::uint64_t q = divisor_ms > 0 ? elapsed / static_cast<std::uint64_t>(divisor_ms) : 1010;
    log_printf("\b\b\b\b%3d%%", q >= 1010 ? 100 : static_cast<int>(q / 10));
    sleep_ms(1000);
  }
}

std::string camera_relative_path(const extended_record& record) {
  const std::uint8_t* field = record.raw.data() + kExtendedFileNameOffset;
  const std::size_t field_size = kExtendedRecordSize - kExtendedFileNameOffset;
  const std::uint8_t* end = static_cast<const std::uint8_t*>(std::memchr(field, 0, field_size));
  if (!end) return {};
  const std::string name(reinterpret_cast<const char*>(field), static_cast<std::size_t>(end - field));
  if (name.empty() || name.size() > kExtendedFileNameMax || is_separator(name.front())) return {};

  std::string path;
  std::size_t at = 0;
  for (;;) {
    std::size_t stop = at;
    while (stop < name.size() && !is_separator(name[stop])) ++stop;
    const std::string component = name.substr(at, stop - at);
    if (component.empty() || component == "." || component == "..") return {};
    for (char c : component) {
      const auto b = static_cast<unsigned char>(c);
      if (c == ':' || b < 0x20 || b == 0x7F) return {};
    }
    if (!path.empty()) path += '/';
    path += component;
    if (stop == name.size()) return path;
    at = stop + 1;
  }
}

int deliver_camera_file(device_handle& device, std::uint16_t product_id, camera_variant variant,
                        const std::string& display_name, const std::string& relative_name, const std::uint8_t* data,
                        std::size_t length) {
  const bool fixed = variant == camera_variant::fixed_name;
  if (fixed)
    log_printf("      Preparing for download...");
  else
    log_printf("      Preparing for download[%s]...", display_name.c_str());

  const std::string root = find_camera_disk(0, 0);
  if (root.empty()) return kErrCameraDisk;
  int r = write_camera_file(join_path(root, fixed ? std::string(kCameraFixedFileName) : relative_name), data, length);
  if (r != kOk) return r;

  std::uint8_t response[kReportSize] = {};
  r = camera_command(device.get(), COMMAND_CAMERA_REBOOT, response);
  if (r != kOk) return r;
  if (fixed) {
    sleep_ms(kCameraOffWaitMs);
    r = camera_command(device.get(), COMMAND_CAMERA_STATUS, response);
    if (r != kOk) return r;
    if (flag_of(response) != kCameraOff) return kErrCameraReboot;
    sleep_ms(kCameraSettleMs);
  } else {
    r = reconnect_after_restart(device, product_id, kHeadsetDropMs);
    if (r != kOk) return r;
  }
  log_printf("done.\n      Progress:   0%%");

  r = camera_command(device.get(), COMMAND_CAMERA_ON, response);
  if (r != kOk) return r;
  sleep_ms(kCameraOnWaitMs);
  if (find_camera_disk(kDiskDivisorMs, kDiskTimeoutS).empty()) return kErrCameraDisk;
  log_printf("\n      Downloading complete\n");
  return kOk;
}

}  // namespace zr
