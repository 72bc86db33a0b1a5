// SPDX-License-Identifier: GPL-3.0-or-later
#include "procedures/zr_v2_update.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/exchange.hpp"
#include "device/link.hpp"
#include "device/reconnect.hpp"
#include "device/result_codes.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "procedures/container.hpp"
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
  // The tenth failed poll returns an empty handle without another sleep, so the waits add up to at
  // most 2000 + 9 * 500 = 6500 ms, besides the time the opens take.
  for (int poll = 1;; ++poll) {
    device_handle module = open_mesh_module(module_id);
    if (module || poll >= kMeshPolls) return module;
    sleep_ms(kMeshPollIntervalMs);
  }
}

// Brings the module up through the headset, updates it over its own handle, then uses the
// headset's handle again to leave mesh mode. The buffer belongs to the caller, which reuses it for
// the headset's image.
int update_mesh_module(hid_handle headset, std::uint16_t module_id, const firmware_source* source,
                       const block_entry& entry, std::vector<std::uint8_t>& buffer) {
  log_printf("  Updating mesh firmware...\n");
  std::uint8_t answer[kLongAnswerSize] = {};
  int r = send_simple_command(headset, COMMAND_MESH_MODE_ON, 0, answer);
  if (r != kOk) return r;
  // Only the module's presence counts here: the handle that was found is a temporary, gone by the
  // end of this condition. The module is opened afresh once its image has been read.
  if (!poll_for_mesh_module(module_id)) return kErrDeviceNotFound;

  r = read_block(source, entry, buffer);
  if (r < 0) return r;

  device_handle module = open_mesh_module(module_id);
  if (!module) return kErrDeviceNotFound;
  std::uint8_t short_answer[kShortAnswerSize] = {};
  r = send_short(module.get(), COMMAND_PING, 0, short_answer);
  if (r != kOk) return r;
  log_printf("    Downloading mesh firmware...\n");
  // The module's image is reported under index 1 although it is sent first; index 0 is the
  // headset's image.
  r = download_short_image(module.get(), buffer.data(), buffer.size(), 1);
  if (r != kOk) return r;
  log_printf("    Applying firmware...");
  r = restart_and_reconnect(module, module_id, file_framing::short_command, ENTER_LOADER_MODE, kRestartDropMs);
  if (r != kOk) return r;
  log_printf("done\n");
  sleep_ms(kMeshBackSettleMs);
  // Gives up the module's handle before the headset is told to leave mesh mode.
  module.reset();

  // This result decides the whole step: if the headset refuses to leave mesh mode, its own image
  // is not sent.
  return send_simple_command(headset, COMMAND_MESH_MODE_OFF, 0, answer);
}

// Cuts the text to size - 1 characters plus the terminator. With a null buffer or a size of 0 or
// less nothing is written.
void copy_text(char* buf, int size, const char* text) {
  if (buf && size > 0) std::snprintf(buf, static_cast<std::size_t>(size), "%s", text);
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

  // A null headset_answer means that the caller wants the module's version only. The same null is
  // later handed to format, so a formatter used that way must not read its first argument.
  if (headset_answer) {
    r = send_simple_command(headset.get(), COMMAND_GET_VERSION, 0, headset_answer);
    if (r != kOk) return r;
  }
  // The ping's answer lands in the same buffer as the version's and is overwritten by it; only its
  // result matters.
  r = send_short(module.get(), COMMAND_PING, 0, module_answer);
  if (r != kOk) return r;
  r = send_short(module.get(), COMMAND_GET_VERSION, 0, module_answer);
  if (r != kOk) return r;
  // The text is written before mesh mode is switched off, so buf can hold a version even when the
  // last command fails and its error is returned.
  format(headset_answer, module_answer, buf, size);
  return send_simple_command(headset.get(), COMMAND_MESH_MODE_OFF, 0, answer);
}

}  // namespace

// The mapping is a table, not arithmetic: 0x3150 and 0x3161 share module 0x3160, while 0x6500 has
// 0x6501. Callers use 0 as the sign that there is no mesh step.
std::uint16_t mesh_module_product(std::uint16_t product_id) {
  switch (product_id) {
    case 0x3150:
    case 0x3161: return 0x3160;
    case 0x6500: return 0x6501;
    case 0x6510: return 0x6511;
    default: return 0;
  }
}

int update_firmware_v2(std::uint16_t product_id, const firmware_source* source) {
  int r = verify_container(source);
  // On success verify_container returns the product ID the file is meant for. A damaged container
  // and one for another product both end in the same mismatch code.
  if (r < 0 || r != product_id) return kErrProductMismatch;

  // Two entries are read whatever the header says; the ones the header does not hold would be
  // zero-filled or table bytes of something else.
  const std::uint16_t module_id = mesh_module_product(product_id);
  container_header header;
  r = read_container_header(source, header);
  if (r < 0) return r;
  // Entry 0 is the headset's image and entry 1 the module's. A container with one block is
  // therefore refused for 0x6500 but enough for a product without a module, and this is settled
  // before any device is opened.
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

  log_printf("  Downloading...\n");
  // Block 0 replaces the module's image in the buffer. Container readers signal failure with
  // negative values, hence the test for r < 0.
  r = read_block(source, entries[0], buffer);
  if (r < 0) return r;
  log_printf("    Downloading BT firmware...\n");
  r = download_flagged_image(headset.get(), buffer.data(), buffer.size(), 0);
  if (r != kOk) return r;
  // Swapping with an empty vector gives the memory back, which clear() need not do, so the image
  // is not kept through the restart wait.
  std::vector<std::uint8_t>().swap(buffer);

  return apply_and_read_result(headset, product_id, kRestartDropMs);
}

int read_mesh_mode_version(std::uint16_t product_id, char* buf, int size) {
  std::uint8_t headset_answer[kLongAnswerSize] = {};
  std::uint8_t module_answer[kShortAnswerSize] = {};
  // The formatters capture nothing, which lets them convert to the plain function pointer
  // with_mesh_mode takes; the output buffer and size reach them as arguments.
  return with_mesh_mode(product_id, headset_answer, module_answer, buf, size,
                        [](const std::uint8_t* headset, const std::uint8_t*, char* out, int out_size) {
                          if (out && out_size > 0)
                            format_version_text(headset + 3, out, static_cast<std::size_t>(out_size));
                        });
}

int read_mesh_version(std::uint16_t product_id, char* buf, int size) {
  std::uint8_t module_answer[kShortAnswerSize] = {};
  return with_mesh_mode(product_id, nullptr, module_answer, buf, size,
                        [](const std::uint8_t*, const std::uint8_t* module, char* out, int out_size) {
                          // Answer bytes 3 to 6 holding 1, 2, 0 and 7 give "v1.2.0build7".
                          if (out && out_size > 0)
                            std::snprintf(out, static_cast<std::size_t>(out_size), "v%d.%d.%dbuild%d", module[3],
                                          module[4], module[5], module[6]);
                        });
}

int read_long_bt_address(std::uint16_t product_id, char* buf, int size) {
  device_handle headset(open_product(product_id));
  if (!headset) return kErrDeviceNotFound;
  std::uint8_t answer[kLongAnswerSize] = {};
  int r = send_simple_command(headset.get(), COMMAND_GET_BT_ADDRESS, 0, answer);
  if (r == kOk) {
    char text[25] = {};
    // Each call writes two digits and a terminator that the next call overwrites. The last one, i
    // = 11, starts at 22 and puts its terminator at 24, the final place in text.
    for (int i = 0; i < 12; ++i) std::snprintf(text + 2 * i, 3, "%02X", answer[3 + i]);
    copy_text(buf, size, text);
  }
  return r;
}

int read_model_name_hd25(std::uint16_t product_id, char* buf, int size) {
  device_handle headset(open_product(product_id));
  if (!headset) return kErrDeviceNotFound;
  std::uint8_t answer[kLongAnswerSize] = {};
  // A refused or failed exchange is reported as a missing device; the exchange's own code is not
  // passed on.
  if (send_simple_command(headset.get(), COMMAND_READ_RECORD, kNameRecord, answer) != kOk) return kErrDeviceNotFound;
  const int units = answer[4];
  if (units == 0) return kErrDeviceNotFound;

  std::string name;
  // The count includes a last unit that is left out, and only the first byte of each two-byte unit
  // is kept. A count of 6 takes bytes 8, 10, 12, 14 and 16; a count of 1 gives an empty name and
  // still succeeds.
  for (int i = 0; i < units - 1; ++i) {
    const std::size_t at = 8 + 2 * static_cast<std::size_t>(i);
    // The count comes from the device and may be as high as 255, so the walk stops at the end of
    // the answer buffer.
    if (at >= kLongAnswerSize) break;
    name.push_back(static_cast<char>(answer[at]));
  }
  // The record may carry the firmware version after the name ("ZR1V2 v1.2"); the last such
  // place is where the name ends.
  for (std::size_t at = name.size(); at-- > 0;) {
    // In "ZR1V2 v1.2" the match is at 5, which leaves "ZR1V2"; the capital V inside the name does
    // not match. The cast matters because isdigit is undefined for negative char values.
    if (at + 2 < name.size() && name[at] == ' ' && name[at + 1] == 'v' &&
        std::isdigit(static_cast<unsigned char>(name[at + 2]))) {
      name.resize(at);
      break;
    }
  }
  if (buf && size > 0) {
    // One byte is kept for the terminator: a size of 4 yields "ZR1".
    const std::size_t n = std::min(name.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buf, name.data(), n);
    buf[n] = '\0';
  }
  return kOk;
}

}  // namespace zr
