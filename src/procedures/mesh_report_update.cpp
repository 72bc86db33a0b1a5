// SPDX-License-Identifier: GPL-3.0-or-later
#include "procedures/mesh_report_update.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "device/exchange.hpp"
#include "device/reconnect.hpp"
#include "device/result_codes.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "procedures/block_download.hpp"
#include "procedures/container.hpp"
#include "procedures/transfers.hpp"

namespace zr {

namespace {

constexpr std::uint8_t COMMAND_CHECK_IM501 = 0x47;
constexpr std::uint8_t COMMAND_VOICE_TRIGGER = 0x48;
constexpr std::uint8_t COMMAND_MESH_APPLY_BEGIN = 0x52;
constexpr std::uint8_t COMMAND_MESH_APPLY_END = 0x53;

constexpr int kVersionTimeoutMs = 500;
constexpr int kCheckIm501TimeoutMs = 5'000;
constexpr int kVoiceTriggerTimeoutMs = 1'000;
constexpr std::int64_t kRestartDropMs = 5'000;
constexpr int kBlockCount = 3;
constexpr int kMeshImageIndex = 2;

constexpr std::uint16_t kVoiceTriggerProducts[] = {0x3210, 0x3212, 0x3213, 0x3214, 0x3216, 0x3219, 0x321A, 0x321C};

int send_long(hid_handle handle, std::uint8_t code) {
  std::uint8_t answer[kLongAnswerSize] = {};
  return send_simple_command(handle, code, 0, answer);
}

// One step of the IM501 check: an answer byte 4 of 0 is a failed check.
int check_step(hid_handle module, std::uint8_t code, std::uint8_t param, int timeout_ms) {
  // The report framing puts its payload one byte later than the long framing: from byte 4 here,
  // from byte 3 in the long answers.
  std::uint8_t response[kReportSize] = {};
  const int r = send_report_command(module, code, param, 3, timeout_ms, response);
  if (r != kOk) return r;
  return response[4] == 0 ? kErrIm501Load : kOk;
}

}  // namespace

bool is_report_voice_trigger_product(std::uint16_t product_id) {
  return std::find(std::begin(kVoiceTriggerProducts), std::end(kVoiceTriggerProducts), product_id) !=
         std::end(kVoiceTriggerProducts);
}

int read_mesh_report_version(hid_handle module, char* buf, int size) {
  std::uint8_t response[kReportSize] = {};
  const int r = send_report_command(module, COMMAND_GET_VERSION, 0, 7, kVersionTimeoutMs, response);
  if (r == kOk && buf && size > 0) format_version_text(response + 4, buf, static_cast<std::size_t>(size));
  return r;
}

int apply_mesh_report_module(device_handle& module) {
  log_printf("    Applying mesh firmware.....");
  // Byte 1 is the data size and byte 2 the command; the bytes not listed are zero.
  std::uint8_t report[kReportSize] = {0x01, static_cast<std::uint8_t>(kReportDataSize), ENTER_LOADER_MODE};
  // The module leaves for its restart without answering.
  if (current_hid().set_output_report(module.get(), report, kReportSize) < 0) {
    module.reset();
    return kErrWrite;
  }
  const int r = reconnect_after_restart(module, kMeshReportModuleId, kRestartDropMs);
  // The reconnect only proves that the module is back. Its handle is dropped on success as on
  // failure, so a caller must open the module again to use it.
  module.reset();
  if (r != kOk) return r;
  log_printf("done\n");
  return kOk;
}

int update_mesh_report(hid_handle headset, const std::uint8_t* data, std::size_t length) {
  device_handle module(open_product(kMeshReportModuleId));
  if (!module) return kErrMeshNotFound;
  log_printf("    Downloading mesh firmware...\n");
  int r = download_block(module.get(), 0, data, length, kMeshImageIndex);
  if (r != kOk) return r;
  // Sent only once the whole image has been downloaded, so a failed download returns before the
  // headset has been told of an apply.
  r = send_long(headset, COMMAND_MESH_APPLY_BEGIN);
  if (r != kOk) return r;
  r = apply_mesh_report_module(module);
  if (r != kOk) return r;
  return send_long(headset, COMMAND_MESH_APPLY_END);
}

// Runs three exchanges, each only if the one before succeeded: 0x48 with 0, 0x47 with 0, then 0x48
// with 1. The middle one gets 5 s against 1 s for the others. After a failure the remaining steps
// are skipped and the log line stays without its "done.".
int check_voice_trigger() {
  device_handle module(open_product(kMeshReportModuleId));
  if (!module) return kErrMeshNotFound;
  log_printf("  Checking IM501 firmware...");
  int r = check_step(module.get(), COMMAND_VOICE_TRIGGER, 0, kVoiceTriggerTimeoutMs);
  if (r == kOk) r = check_step(module.get(), COMMAND_CHECK_IM501, 0, kCheckIm501TimeoutMs);
  if (r == kOk) r = check_step(module.get(), COMMAND_VOICE_TRIGGER, 1, kVoiceTriggerTimeoutMs);
  if (r == kOk) log_printf("done.\n");
  return r;
}

int update_firmware_mesh_report(std::uint16_t product_id, const firmware_source* source) {
  const bool voice_trigger = is_report_voice_trigger_product(product_id);
  block_entry entries[kBlockCount];
  int r = read_counted_block_table(source, product_id, kBlockCount, kBlockCount, entries);
  if (r < 0) return r;

  device_handle headset(open_product(product_id));
  if (!headset) return kErrPrimaryNotFound;
  log_printf("  Downloading...\n");
  // Entries 0 and 1 go to the headset in this form; entry 2 is the module's and is read further
  // down.
  two_block_container images;
  for (int i = 0; i < 2; ++i) {
    images.offset[i] = entries[i].offset;
    images.length[i] = entries[i].length;
  }
  r = download_two_images(headset.get(), source, images);
  if (r != kOk) return r;

  log_printf(voice_trigger ? "  Updating mesh firmware with voice trigger...\n" : "  Updating mesh firmware...\n");
  {
    // The enclosing scope frees the mesh image before the wait for the headset's restart.
    std::vector<std::uint8_t> mesh(entries[2].length);
    r = read_container_bytes(source, entries[2].offset, entries[2].length, mesh.data());
    if (r < 0) return r;
    r = update_mesh_report(headset.get(), mesh.data(), mesh.size());
    if (r != kOk) return r;
  }

  r = apply_and_read_result(headset, product_id, kRestartDropMs, "  Applying bt firmware.....");
  if (r != kOk) return r;
  // The check talks to the module alone, so the headset is closed before it begins.
  headset.reset();
  return voice_trigger ? check_voice_trigger() : kOk;
}

int read_version_mesh_report(std::uint16_t product_id, char* buf, int size) {
  device_handle headset(open_product(product_id));
  if (!headset) return kErrPrimaryNotFound;
  // Both devices must be open before either is asked, so a missing module gives -10 without an
  // exchange with the headset.
  device_handle module(open_product(kMeshReportModuleId));
  if (!module) return kErrMeshNotFound;
  std::uint8_t answer[kLongAnswerSize] = {};
  int r = send_simple_command(headset.get(), COMMAND_GET_VERSION, 0, answer);
  if (r != kOk) return r;
  char headset_text[64] = {};
  format_version_text(answer + 3, headset_text, sizeof headset_text);
  char module_text[64] = {};
  // Both texts are collected locally first, so buf is written only when the two reads have
  // succeeded.
  r = read_mesh_report_version(module.get(), module_text, sizeof module_text);
  if (r != kOk) return r;
  if (buf && size > 0) std::snprintf(buf, static_cast<std::size_t>(size), "%s/%s", headset_text, module_text);
  return kOk;
}

}  // namespace zr
