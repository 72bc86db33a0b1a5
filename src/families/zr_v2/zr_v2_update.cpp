// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/zr_v2/zr_v2_update.hpp"

#include <cctype>
#include <string>
#include <vector>

#include "device/answer.hpp"
#include "device/exchange.hpp"
#include "device/link.hpp"
#include "device/reconnect.hpp"
#include "device/result_codes.hpp"
#include "families/zr_v2/packets.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "procedures/container.hpp"
#include "procedures/text_slot.hpp"
#include "procedures/transfers.hpp"
#include "procedures/transfers_v2.hpp"

namespace zr {

namespace {

constexpr std::int64_t kMeshModeSettleMs = 2000;
constexpr int kMeshPolls = 10;
constexpr std::int64_t kMeshPollIntervalMs = 500;
constexpr std::int64_t kRestartDropMs = 5000;
constexpr std::int64_t kMeshBackSettleMs = 1000;

int send_short(hid_handle handle, std::uint8_t code, std::uint8_t param, std::uint8_t* answer) {
  return send_simple_command(handle, code, param, answer, file_framing::short_command);
}

// The module of a non-mesh product is ID 0, which the HID enumeration would read as "any
// product": it is never looked up.
device_handle open_mesh_module(std::uint16_t module_id) {
  if (module_id == 0) return device_handle();
  return device_handle(open_product(module_id));
}

// After mesh mode is switched on: the settle time, then up to ten polls for the module.
device_handle poll_for_mesh_module(std::uint16_t module_id) {
  sleep_ms(kMeshModeSettleMs);
  for (int poll = 1;; ++poll) {
    device_handle module = open_mesh_module(module_id);
    if (module || poll >= kMeshPolls) return module;
    sleep_ms(kMeshPollIntervalMs);
  }
}

int update_mesh_module(hid_handle headset, std::uint16_t module_id, const firmware_source* source,
                       const block_entry& entry, std::vector<std::uint8_t>& buffer) {
  log_printf("  Updating mesh firmware...\n");
  std::uint8_t answer[kLongAnswerSize] = {};
  int r = send_simple_command(headset, COMMAND_MESH_MODE_ON, 0, answer);
  if (r != kOk) return r;
  if (!poll_for_mesh_module(module_id)) return kErrDeviceNotFound;

  r = read_block(source, entry, buffer);
  if (r < 0) return r;

  device_handle module = open_mesh_module(module_id);
  if (!module) return kErrDeviceNotFound;
  std::uint8_t short_answer[kShortAnswerSize] = {};
  r = send_short(module.get(), COMMAND_PING, 0, short_answer);
  if (r != kOk) return r;
  log_printf("    Downloading mesh firmware...\n");
  r = download_short_image(module.get(), buffer.data(), buffer.size(), 1);
  if (r != kOk) return r;
  log_printf("    Applying firmware...");
  r = restart_and_reconnect(module, module_id, file_framing::short_command, ENTER_LOADER_MODE, kRestartDropMs);
  if (r != kOk) return r;
  log_printf("done\n");
  sleep_ms(kMeshBackSettleMs);
  module.reset();

  return send_simple_command(headset, COMMAND_MESH_MODE_OFF, 0, answer);
}

// Steps shared by the two mesh-mode readers: mesh mode on, the module found and pinged, and
// (with headset_version) the headset's version read first. Mesh mode is left on at a failure.
int with_mesh_mode(std::uint16_t product_id, std::uint8_t* headset_answer, std::uint8_t* module_answer, char* buf,
                   int size, void (*format)(const std::uint8_t*, const std::uint8_t*, char*, int)) {
  device_handle headset(open_product(product_id));
  if (!headset) return kErrDeviceNotFound;
  std::uint8_t answer[kLongAnswerSize] = {};
  int r = send_simple_command(headset.get(), COMMAND_MESH_MODE_ON, 0, answer);
  if (r != kOk) return r;
  device_handle module = poll_for_mesh_module(mesh_module_product(product_id));
  if (!module) return kErrDeviceNotFound;

  if (headset_answer) {
    r = send_simple_command(headset.get(), COMMAND_GET_VERSION, 0, headset_answer);
    if (r != kOk) return r;
  }
  r = send_short(module.get(), COMMAND_PING, 0, module_answer);
  if (r != kOk) return r;
  r = send_short(module.get(), COMMAND_GET_VERSION, 0, module_answer);
  if (r != kOk) return r;
  format(headset_answer, module_answer, buf, size);
  return send_simple_command(headset.get(), COMMAND_MESH_MODE_OFF, 0, answer);
}

}  // namespace

std::uint16_t mesh_module_product(std::uint16_t product_id) {
  for (const mesh_product& p : kMeshProducts)
    if (p.headset == product_id) return p.module;
  return 0;
}

int update_firmware_v2(std::uint16_t product_id, const firmware_source* source) {
  int r = verify_container(source);
  if (r < 0 || r != product_id) return kErrProductMismatch;

  // Two entries are read whatever the header says; the ones the header does not hold would be
  // zero-filled or table bytes of something else.
  const std::uint16_t module_id = mesh_module_product(product_id);
  container_header header;
  r = read_container_header(source, header);
  if (r < 0) return r;
  if (header.block_count < (module_id ? 2 : 1)) return kErrInvalidFirmware;
  block_entry entries[2];
  r = read_block_table(source, entries, 2);
  if (r < 0) return r;

  device_handle headset(open_product(product_id));
  if (!headset) return kErrPrimaryNotFound;

  std::vector<std::uint8_t> buffer;
  if (module_id) {
    r = update_mesh_module(headset.get(), module_id, source, entries[1], buffer);
    if (r != kOk) return r;
  }

  r = download_bt_firmware_flagged(headset.get(), source, entries[0], buffer);
  if (r != kOk) return r;

  return apply_and_read_result(headset, product_id, kRestartDropMs);
}

int read_mesh_mode_version(std::uint16_t product_id, char* buf, int size) {
  std::uint8_t headset_answer[kLongAnswerSize] = {};
  std::uint8_t module_answer[kShortAnswerSize] = {};
  return with_mesh_mode(product_id, headset_answer, module_answer, buf, size,
                        [](const std::uint8_t* headset, const std::uint8_t*, char* out, int out_size) {
                          if (out && out_size > 0)
                            format_version_text(headset + kAnswerResultOffset, out, static_cast<std::size_t>(out_size));
                        });
}

int read_mesh_version(std::uint16_t product_id, char* buf, int size) {
  std::uint8_t module_answer[kShortAnswerSize] = {};
  return with_mesh_mode(product_id, nullptr, module_answer, buf, size,
                        [](const std::uint8_t*, const std::uint8_t* module, char* out, int out_size) {
                          const auto v = zr_v2_packets::mesh_version::of(module);
                          write_text_slot("v" + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                                              std::to_string(v.patch) + "build" + std::to_string(v.build),
                                          out, out_size);
                        });
}

int read_long_bt_address(std::uint16_t product_id, char* buf, int size) {
  device_handle headset(open_product(product_id));
  if (!headset) return kErrDeviceNotFound;
  std::uint8_t answer[kLongAnswerSize] = {};
  int r = send_simple_command(headset.get(), COMMAND_GET_BT_ADDRESS, 0, answer);
  if (r == kOk) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < zr_v2_packets::kLongAddressBytes; ++i) {
      const std::uint8_t b = result_byte(answer, i);
      text += kHex[b >> 4];
      text += kHex[b & 0x0F];
    }
    write_text_slot(text, buf, size);
  }
  return r;
}

int read_model_name_hd25(std::uint16_t product_id, char* buf, int size) {
  device_handle headset(open_product(product_id));
  if (!headset) return kErrDeviceNotFound;
  std::uint8_t answer[kLongAnswerSize] = {};
  if (send_simple_command(headset.get(), COMMAND_READ_RECORD, zr_v2_packets::kNameRecord, answer) != kOk)
    return kErrDeviceNotFound;
  const int units = zr_v2_packets::name_units(answer);
  if (units == 0) return kErrDeviceNotFound;

  std::string name;
  for (int i = 0; i < units - 1; ++i) {
    const std::size_t at = zr_v2_packets::name_unit_at(static_cast<std::size_t>(i));
    if (at >= kLongAnswerSize) break;
    name.push_back(static_cast<char>(answer[at]));
  }
  // The record may carry the firmware version after the name ("ZR1V2 v1.2"); the last such
  // place is where the name ends.
  for (std::size_t at = name.size(); at-- > 0;) {
    if (at + 2 < name.size() && name[at] == ' ' && name[at + 1] == 'v' &&
        std::isdigit(static_cast<unsigned char>(name[at + 2]))) {
      name.resize(at);
      break;
    }
  }
  write_text_slot(name, buf, size);
  return kOk;
}

}  // namespace zr
