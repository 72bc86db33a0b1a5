// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/mesh_long/mesh_long_update.hpp"

#include <string>
#include <vector>

#include "device/exchange.hpp"
#include "device/image_send.hpp"
#include "device/result_codes.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "procedures/container.hpp"
#include "procedures/crc16.hpp"
#include "procedures/text_slot.hpp"
#include "procedures/transfers.hpp"

namespace zr {

using namespace mesh_long;

namespace {

constexpr std::size_t kMeshChunkSize = 58;
constexpr std::int64_t kWakeSettleMs = 1000;
constexpr int kMeshAttempts = 100;
constexpr std::int64_t kMeshAttemptIntervalMs = 1000;
constexpr std::int64_t kRestartDropMs = 5000;
constexpr std::int64_t kVersionSettleMs = 500;
// Block table entries: Bluetooth firmware, voice prompts, mesh firmware and, in the download
// group, the IM501 firmware.
constexpr int kHd02Blocks = 3;
constexpr int kVoiceTriggerBlocks = 4;
constexpr int kBluetoothBlock = 0;
constexpr int kPromptsBlock = 1;
constexpr int kMeshBlock = 2;
constexpr int kIm501Block = 3;

std::uint16_t crc_of(const std::uint8_t* data, std::size_t length) { return crc16_xmodem(data, length); }

std::string version_text(const std::uint8_t* answer) {
  char text[32];
  format_version_text(version_result(answer), text, sizeof text);
  return text;
}

int simple(hid_handle handle, std::uint8_t code, std::uint8_t* answer) {
  return send_simple_command(handle, code, 0, answer);
}

int update_long_mesh_firmware(std::uint16_t product_id, const firmware_source* source, mesh_long_group group) {
  const bool download_group = group == mesh_long_group::voice_trigger_download;
  const bool bluetooth_only = download_group && product_id == kBluetoothOnlyProduct;
  const int entries = download_group ? kVoiceTriggerBlocks : kHd02Blocks;
  block_entry table[kVoiceTriggerBlocks];
  int r = read_counted_block_table(source, product_id, bluetooth_only ? 1 : entries, entries, table);
  if (r < 0) return r;

  device_handle headset(open_product(product_id));
  if (!headset) return kErrPrimaryNotFound;
  log_printf("  Downloading...\n");

  std::vector<std::uint8_t> block;
  r = read_block(source, table[kBluetoothBlock], block);
  if (r < 0) return r;
  log_printf("    Downloading BT firmware...\n");
  r = download_image(headset.get(), 0, block.data(), block.size());
  if (r != kOk) return r;

  if (!bluetooth_only) {
    r = read_block(source, table[kPromptsBlock], block);
    if (r < 0) return r;
    log_printf("    Downloading Voice prompts...\n");
    r = download_image(headset.get(), 1, block.data(), block.size());
    if (r != kOk) return r;

    log_printf("  Updating mesh firmware...\n");
    r = read_block(source, table[kMeshBlock], block);
    if (r < 0) return r;
    r = update_mesh_long(headset.get(), block.data(), block.size(), group);
    if (r != kOk) return r;
  }
  std::vector<std::uint8_t>().swap(block);

  r = apply_and_read_result(headset, product_id, kRestartDropMs);
  if (r != kOk || !download_group || bluetooth_only) return r;

  log_printf("  Updating voice trigger...\n");
  r = read_block(source, table[kIm501Block], block);
  if (r < 0) return r;
  return update_voice_trigger(headset.get(), block.data(), block.size());
}

// "headset/module", written into buf only when both versions were read.
int read_long_mesh_version(std::uint16_t product_id, char* buf, int size, bool settle) {
  device_handle headset(open_product(product_id));
  if (!headset) return kErrPrimaryNotFound;
  if (settle) {
    // A headset that has just come up may still answer commands sent before it went away.
    sleep_ms(kVersionSettleMs);
    current_hid().flush_input(headset.get());
  }
  device_handle mesh;
  int r = open_mesh_module(headset.get(), mesh);
  if (r != kOk) return r;

  std::uint8_t answer[kLongAnswerSize] = {};
  r = simple(headset.get(), COMMAND_GET_VERSION, answer);
  if (r != kOk) return r;
  std::string text = version_text(answer);
  r = simple(mesh.get(), COMMAND_GET_VERSION, answer);
  if (r != kOk) return r;
  text += '/' + version_text(answer);
  write_text_slot(text, buf, size);
  return kOk;
}

}  // namespace

int download_mesh_image(hid_handle mesh, int image, const std::uint8_t* data, std::size_t length,
                        mesh_long_group group) {
  const image_plan plan{.framing = image_framing::long_command,
                        .chunk_size = kMeshChunkSize,
                        .start_parameter = static_cast<std::uint8_t>(image),
                        .crc = crc_of,
                        // The observer counts container blocks: the mesh firmware is block 2,
                        // the IM501 firmware block 3.
                        .image_index = kMeshBlock + image,
                        .crc_commands = true,
                        .line_indent = group == mesh_long_group::hd_02 ? "    " : "      "};
  return send_image(mesh, plan, data, length);
}

int open_mesh_module(hid_handle headset, device_handle& mesh) {
  mesh = device_handle(open_product(kModuleProduct));
  if (mesh) return kOk;
  std::uint8_t answer[kLongAnswerSize] = {};
  if (int r = simple(headset, COMMAND_WAKE_MESH, answer); r != kOk) return r;
  sleep_ms(kWakeSettleMs);
  for (int attempt = 0; attempt < kMeshAttempts; ++attempt) {
    mesh = device_handle(open_product(kModuleProduct));
    if (mesh) return kOk;
    sleep_ms(kMeshAttemptIntervalMs);
  }
  return kErrMeshNotFound;
}

int update_mesh_long(hid_handle headset, const std::uint8_t* data, std::size_t length, mesh_long_group group) {
  device_handle mesh;
  int r = open_mesh_module(headset, mesh);
  if (r != kOk) return r;
  if (group != mesh_long_group::hd_02) log_printf("    Downloading mesh firmware...\n");
  r = download_mesh_image(mesh.get(), kMeshImage, data, length, group);
  if (r != kOk) return r;

  std::uint8_t answer[kLongAnswerSize] = {};
  r = simple(headset, COMMAND_MESH_APPLY_BEGIN, answer);
  if (r != kOk) return r;
  r = simple(mesh.get(), ENTER_LOADER_MODE, answer);
  if (r != kOk) return r;
  return simple(headset, COMMAND_MESH_APPLY_END, answer);
}

int update_voice_trigger(hid_handle headset, const std::uint8_t* data, std::size_t length) {
  device_handle mesh;
  int r = open_mesh_module(headset, mesh);
  if (r != kOk) return r;
  log_printf("    Downloading IM501 firmware...\n");
  r = download_mesh_image(mesh.get(), kIm501Image, data, length);
  if (r != kOk) return r;

  log_printf("    Checking IM501 firmware...");
  std::uint8_t answer[kLongAnswerSize] = {};
  if (simple(mesh.get(), COMMAND_CHECK_IM501, answer) != kOk || !im501_loaded(answer)) return kErrIm501Load;
  log_printf("done.\n");
  return kOk;
}

int update_firmware_hd02(std::uint16_t product_id, const firmware_source* source) {
  return update_long_mesh_firmware(product_id, source, mesh_long_group::hd_02);
}

int update_firmware_voice_trigger(std::uint16_t product_id, const firmware_source* source) {
  return update_long_mesh_firmware(product_id, source, mesh_long_group::voice_trigger_download);
}

int read_version_hd02(std::uint16_t product_id, char* buf, int size) {
  return read_long_mesh_version(product_id, buf, size, false);
}

int read_version_voice_trigger(std::uint16_t product_id, char* buf, int size) {
  return read_long_mesh_version(product_id, buf, size, true);
}

}  // namespace zr
