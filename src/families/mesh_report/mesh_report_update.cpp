// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/mesh_report/mesh_report_update.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "device/exchange.hpp"
#include "device/reconnect.hpp"
#include "device/result_codes.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "procedures/block_download.hpp"
#include "procedures/container.hpp"
#include "procedures/text_slot.hpp"
#include "procedures/transfers.hpp"

namespace zr {

using namespace mesh_report;

namespace {

constexpr int kVersionTimeoutMs = 500;
constexpr int kCheckIm501TimeoutMs = 5'000;
constexpr int kVoiceTriggerTimeoutMs = 1'000;
// Used for both restarts, the module's and later the headset's.
constexpr std::int64_t kRestartDropMs = 5'000;
constexpr int kBlockCount = 3;
// The mesh firmware's place in the container, counted from 0; it matches entries[2] in
// update_firmware_mesh_report.
constexpr int kMeshImageIndex = 2;

// For commands where only success matters: the answer is received and dropped.
int send_long(hid_handle handle, std::uint8_t code) {
  std::uint8_t answer[kLongAnswerSize] = {};
  return send_simple_command(handle, code, 0, answer);
}

// One step of the IM501 check: a result of kCheckFailed is a failed check.
int check_step(hid_handle module, std::uint8_t code, std::uint8_t param, int timeout_ms) {
  std::uint8_t response[kReportSize] = {};
  const int r = send_report_command(module, code, param, answer_count(kCheckResultSize), timeout_ms, response);
  if (r != kOk) return r;
  // An exchange that fails keeps its own code, so kErrIm501Load means that the module did answer
  // and reported a failure.
  return check_passed(response) ? kOk : kErrIm501Load;
}

// Takes the five version bytes already located in an answer, so it serves both the headset's
// framing and the module's.
std::string version_text(const std::uint8_t* five) {
  char text[64] = {};
  format_version_text(five, text, sizeof text);
  return text;
}

}  // namespace

bool is_report_voice_trigger_product(std::uint16_t product_id) {
  return std::find(std::begin(kReportVoiceTriggerProducts), std::end(kReportVoiceTriggerProducts), product_id) !=
         std::end(kReportVoiceTriggerProducts);
}

int read_mesh_report_version(hid_handle module, std::string& text) {
  std::uint8_t response[kReportSize] = {};
  const int r = send_report_command(module, COMMAND_GET_VERSION, 0, answer_count(kVersionResultSize), kVersionTimeoutMs,
                                    response);
  if (r == kOk) text = version_text(module_version(response));
  return r;
}

int apply_mesh_report_module(device_handle& module) {
  log_printf("    Applying mesh firmware.....");
  // The bytes not listed are zero, and the whole report is sent.
  std::uint8_t report[kReportSize] = {0x01, static_cast<std::uint8_t>(kReportDataSize), ENTER_LOADER_MODE};
  // The module leaves for its restart without answering.
  if (current_hid().set_output_report(module.get(), report, kReportSize) < 0) {
    module.reset();
    return kErrWrite;
  }
  const int r = reconnect_after_restart(module, kModuleProduct, kRestartDropMs);
  // Closed on success as well, because the callers' next steps do not use this handle.
  module.reset();
  if (r != kOk) return r;
  log_printf("done\n");
  return kOk;
}

// The module is opened before anything is sent, so a missing one costs no download. The first
// failure ends the step, which means the begin command follows only a complete download and the
// end command only a module that has come back.
int update_mesh_report(hid_handle headset, const std::uint8_t* data, std::size_t length) {
  device_handle module(open_product(kModuleProduct));
  if (!module) return kErrMeshNotFound;
  log_printf("    Downloading mesh firmware...\n");
  int r = download_block(module.get(), 0, data, length, kMeshImageIndex);
  if (r != kOk) return r;
  r = send_long(headset, COMMAND_MESH_APPLY_BEGIN);
  if (r != kOk) return r;
  r = apply_mesh_report_module(module);
  if (r != kOk) return r;
  return send_long(headset, COMMAND_MESH_APPLY_END);
}

// Opens the module afresh, since the apply step closed its earlier handle. Each step runs only if
// the one before it passed, so after a failed check the last voice-trigger step is not sent.
int check_voice_trigger() {
  device_handle module(open_product(kModuleProduct));
  if (!module) return kErrMeshNotFound;
  log_printf("  Checking IM501 firmware...");
  int r = check_step(module.get(), COMMAND_VOICE_TRIGGER, kVoiceTriggerFirstStep, kVoiceTriggerTimeoutMs);
  if (r == kOk) r = check_step(module.get(), COMMAND_CHECK_IM501, 0, kCheckIm501TimeoutMs);
  if (r == kOk) r = check_step(module.get(), COMMAND_VOICE_TRIGGER, kVoiceTriggerLastStep, kVoiceTriggerTimeoutMs);
  if (r == kOk) log_printf("done.\n");
  return r;
}

// Sends the first two blocks to the headset and the third to the module, then restarts the headset
// into its new firmware. The headset's apply comes last because the mesh step still needs it to
// answer the begin and end commands. The first failure stops the update, and blocks already sent
// are not undone.
int update_firmware_mesh_report(std::uint16_t product_id, const firmware_source* source) {
  const bool voice_trigger = is_report_voice_trigger_product(product_id);
  block_entry entries[kBlockCount];
  int r = read_counted_block_table(source, product_id, kBlockCount, kBlockCount, entries);
  // The container readers report failure as a negative number, while the device steps return kOk
  // or a failure code, hence the two kinds of test in this function.
  if (r < 0) return r;

  device_handle headset(open_product(product_id));
  if (!headset) return kErrPrimaryNotFound;
  log_printf("  Downloading...\n");
  two_block_container images;
  for (int i = 0; i < 2; ++i) {
    images.offset[i] = entries[i].offset;
    images.length[i] = entries[i].length;
  }
  r = download_two_images(headset.get(), source, images);
  if (r != kOk) return r;

  // Only the message differs here; the mesh step is the same for both kinds of product.
  log_printf(voice_trigger ? "  Updating mesh firmware with voice trigger...\n" : "  Updating mesh firmware...\n");
  {
    // The inner scope frees the image before the wait for the headset's restart.
    std::vector<std::uint8_t> mesh(entries[2].length);
    r = read_container_bytes(source, entries[2].offset, entries[2].length, mesh.data());
    if (r < 0) return r;
    r = update_mesh_report(headset.get(), mesh.data(), mesh.size());
    if (r != kOk) return r;
  }

  r = apply_and_read_result(headset, product_id, kRestartDropMs, "  Applying bt firmware.....");
  if (r != kOk) return r;
  // The check talks to the module alone, so the headset is closed first.
  headset.reset();
  return voice_trigger ? check_voice_trigger() : kOk;
}

// The headset is looked for first, so its error wins when both devices are missing. The two
// versions come over different framings, and buf is written only after both have been read: a
// failure of either leaves it untouched.
int read_version_mesh_report(std::uint16_t product_id, char* buf, int size) {
  device_handle headset(open_product(product_id));
  if (!headset) return kErrPrimaryNotFound;
  device_handle module(open_product(kModuleProduct));
  if (!module) return kErrMeshNotFound;
  std::uint8_t answer[kLongAnswerSize] = {};
  int r = send_simple_command(headset.get(), COMMAND_GET_VERSION, 0, answer);
  if (r != kOk) return r;
  const std::string headset_text = version_text(headset_version(answer));
  std::string module_text;
  r = read_mesh_report_version(module.get(), module_text);
  if (r != kOk) return r;
  write_text_slot(headset_text + "/" + module_text, buf, size);
  return kOk;
}

}  // namespace zr
