// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/block/block_update.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "device/exchange.hpp"
#include "device/reconnect.hpp"
#include "device/result_codes.hpp"
#include "families/block/camera.hpp"
#include "families/block/packets.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "platform/open_file.hpp"
#include "platform/utf8_path.hpp"
#include "procedures/container.hpp"
#include "procedures/text_slot.hpp"

namespace zr {

namespace {

using namespace block_packets;

constexpr int kCommandTimeoutMs = 500;
constexpr std::int64_t kApplyDropMs = 5000;
constexpr std::int64_t kApplySettleMs = 500;
constexpr std::size_t kMaxBlocks = 255;

// The lines of a block's version check. The plain members print the check's outcome on the
// block's line; hd_38 ends that line and prints both versions before it.
struct version_check_lines {
  const char* block;      // with the block type
  const char* same;       // the device already has the block's version
  const char* unchecked;  // the record asks for no check
  bool versions;          // "Block Version" and "Device Version" lines
};

constexpr version_check_lines kOnOneLine{
    .block = "    Block Type[%ld] Version Check...",
    .same = " Version is same\n  Downloading...skip!!! \n",
    .unchecked = " Skip!!! \n",
    .versions = false,
};
constexpr version_check_lines kLineByLine{
    .block = "    Block Type[%ld] Version Check...\n",
    .same = "      Version is same\n  Downloading...skip!!! \n",
    .unchecked = "    Skip!!! \n",
    .versions = true,
};

// What the apply command's own answer decides.
enum class apply_answer {
  checked,         // a failure ends the update
  read_tolerated,  // a failure ends it, unless it is an answer that never came (-6)
  ignored,         // the headset restarts whatever it answers; the answer is given time to settle
};

// How the members differ; every member runs the same steps with its own.
struct member_rules {
  const version_check_lines* check_lines = &kOnOneLine;
  bool typed_commands = false;  // the block type in the start and apply commands, else 0
  apply_answer apply = apply_answer::checked;
  std::optional<camera_variant> camera = std::nullopt;  // block type 2 goes as a file onto the camera's disk
  const char* debug_start = nullptr;                    // the debug channel's line at the start
  const char* debug_errors = nullptr;                   // prefix of the debug channel's failed-command lines
};

constexpr member_rules kHd35{.apply = apply_answer::ignored};
constexpr member_rules kHd36{};
constexpr member_rules kHd37{.camera = camera_variant::fixed_name};
constexpr member_rules kHd38{
    .check_lines = &kLineByLine,
    .typed_commands = true,
    .apply = apply_answer::read_tolerated,
    .debug_start = "[kq2 update] Update Start\n",
    .debug_errors = "[Q4M update]",
};
constexpr member_rules kHd39{.camera = camera_variant::fixed_name};
constexpr member_rules kHd40{.camera = camera_variant::record_name};

// The container as the update reads it, before the headset is opened.
struct block_plan {
  std::vector<extended_record> records;
  std::vector<std::string> camera_paths;  // by record, for variant B's camera blocks
  std::uint64_t container_size = 0;
};

// The answer bytes against the record's 32-bit fields; a field outside 0..255 never matches.
bool same_version(const std::uint8_t* answer, const extended_record& rec) {
  const std::int32_t fields[kVersionResult] = {rec.major, rec.minor, rec.kind, rec.third, rec.build};
  for (std::size_t i = 0; i < kVersionResult; ++i)
    if (static_cast<std::int32_t>(answer[i]) != fields[i]) return false;
  return true;
}

std::string version_text_of(const std::uint8_t* five) {
  char text[64];
  format_version_text(five, text, sizeof text);
  return text;
}

std::string record_version_text(const extended_record& rec) {
  const std::uint8_t five[kVersionResult] = {static_cast<std::uint8_t>(rec.major), static_cast<std::uint8_t>(rec.minor),
                                             static_cast<std::uint8_t>(rec.kind), static_cast<std::uint8_t>(rec.third),
                                             static_cast<std::uint8_t>(rec.build)};
  return version_text_of(five);
}

std::string address_text_of(const std::uint8_t* six) {
  char text[2 * kAddressResult + 1] = {};
  for (std::size_t i = 0; i < kAddressResult; ++i) std::snprintf(text + 2 * i, 3, "%02X", six[i]);
  return text;
}

void debug_error(const member_rules& m, const char* command, int r) {
  if (!m.debug_errors) return;
  char line[256];
  std::snprintf(line, sizeof line, "%s %s err=%d\n", m.debug_errors, command, r);
  debug_printf("%s", line);
}

std::uint64_t container_size(const firmware_source* source) {
  if (!source) return 0;
  if (!source->file_path) return source->size;
  std::FILE* f = open_file(utf8_path(source->file_path), "rb");
  if (!f) return 0;
  std::uint64_t size = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long at = std::ftell(f);
    if (at > 0) size = static_cast<std::uint64_t>(at);
  }
  (void)std::fclose(f);  // read only: closing loses nothing
  return size;
}

int read_plan(const member_rules& m, std::uint16_t product_id, const firmware_source* source, block_plan& plan) {
  // The container's 32-bit product field counts by its low 16 bits, as USB IDs do.
  int r = verify_container(source);
  if (r < 0 || static_cast<std::uint16_t>(r) != product_id) return kErrProductMismatch;

  std::uint8_t count = 0;
  r = read_block_count(source, &count);
  if (r < 0) return r;
  // The count is a byte: a larger table would be read as records from inside itself.
  container_header header;
  r = read_container_header(source, header);
  if (r < 0) return r;
  if (header.block_count < 0 || static_cast<std::size_t>(header.block_count) > kMaxBlocks) return kErrInvalidFirmware;

  plan.records.resize(count);
  if (count > 0) {
    r = read_extended_table(source, plan.records.data(), count);
    if (r < 0) return r;
  }
  // Camera file names become paths on the disk: refused before anything is sent.
  plan.camera_paths.resize(count);
  if (m.camera == camera_variant::record_name) {
    for (std::size_t i = 0; i < count; ++i) {
      if (plan.records[i].block_type != kCameraBlockType) continue;
      plan.camera_paths[i] = camera_relative_path(plan.records[i]);
      if (plan.camera_paths[i].empty()) return kErrInvalidFirmware;
    }
  }
  plan.container_size = container_size(source);
  return kOk;
}

int read_block_bytes(const firmware_source* source, const block_plan& plan, const extended_record& rec,
                     std::vector<std::uint8_t>& block) {
  // The range is checked before the buffer is sized from it.
  if (std::uint64_t{rec.offset} + rec.length > plan.container_size) return kErrInvalidFirmware;
  block.resize(rec.length);
  return read_container_bytes(source, rec.offset, rec.length, block.data());
}

// kOk or an exchange error; same tells whether the device already has the block's version.
int check_version(const member_rules& m, hid_handle handle, const extended_record& rec, bool& same) {
  const version_check_lines& lines = *m.check_lines;
  same = false;
  log_printf("  Block Version Check...\n");
  log_printf(lines.block, static_cast<long>(rec.block_type));
  if (rec.version_check != 1) {
    log_printf("%s", lines.unchecked);
    return kOk;
  }
  std::uint8_t response[kReportSize] = {};
  const int r = send_report_command(handle, COMMAND_GET_VERSION, static_cast<std::uint8_t>(rec.block_type),
                                    expected_length(kVersionResult), kCommandTimeoutMs, response);
  if (r != kOk) return r;
  if (lines.versions) {
    log_printf("      Block Version %s \n", record_version_text(rec).c_str());
    log_printf("      Device Version %s \n", version_text_of(version_of(response)).c_str());
  }
  same = same_version(version_of(response), rec);
  if (same) log_printf("%s", lines.same);
  return kOk;
}

std::uint8_t command_parameter_for(const member_rules& m, const extended_record& rec) {
  return m.typed_commands ? static_cast<std::uint8_t>(rec.block_type) : 0;
}

int send_block(const member_rules& m, device_handle& device, std::uint16_t product_id, const block_plan& plan,
               std::size_t i, const std::vector<std::uint8_t>& block, bool camera_block) {
  const extended_record& rec = plan.records[i];
  log_printf("  Downloading...\n");
  log_printf("    Downloading Block Type[%ld]...\n", static_cast<long>(rec.block_type));
  if (camera_block)
    return deliver_camera_file(device, product_id, *m.camera, rec.file_name, plan.camera_paths[i], block.data(),
                               block.size());
  return download_block(device.get(), command_parameter_for(m, rec), block.data(), block.size(), static_cast<int>(i));
}

int apply_block(const member_rules& m, device_handle& device, std::uint16_t product_id, const extended_record& rec) {
  log_printf("  Applying firmware...");
  std::uint8_t response[kReportSize] = {};
  int r = send_report_command(device.get(), ENTER_LOADER_MODE, command_parameter_for(m, rec), expected_length(0),
                              kCommandTimeoutMs, response);
  if (m.apply == apply_answer::ignored) {
    sleep_ms(kApplySettleMs);
  } else if (r != kOk) {
    debug_error(m, "ENTER_LOADER_MODE", r);
    if (!(m.apply == apply_answer::read_tolerated && r == kErrRead)) return r;
  }
  r = reconnect_after_restart(device, product_id, kApplyDropMs);
  if (r != kOk) return r;
  log_printf("done\n");
  return kOk;
}

int read_apply_result(const member_rules& m, hid_handle handle) {
  std::uint8_t response[kReportSize] = {};
  const int r =
      send_report_command(handle, COMMAND_GET_DFU_RESULT, 0, expected_length(kFlagResult), kCommandTimeoutMs, response);
  if (r != kOk) {
    debug_error(m, "COMMAND_GET_DFU_RESULT", r);
    return r;
  }
  if (flag_of(response) != kApplySucceeded) {
    log_printf("result [%d]\n", flag_of(response));
    return kErrUpdateFailure;
  }
  return kOk;
}

int update_block(const member_rules& m, device_handle& device, std::uint16_t product_id, const firmware_source* source,
                 const block_plan& plan, std::size_t i, std::vector<std::uint8_t>& block) {
  const extended_record& rec = plan.records[i];
  int r = read_block_bytes(source, plan, rec, block);
  if (r < 0) return r;
  const bool camera_block = m.camera && rec.block_type == kCameraBlockType;
  if (camera_block) {
    r = camera_power_on(device.get());
    if (r < 0) return r;
  }
  bool same = false;
  r = check_version(m, device.get(), rec, same);
  if (r != kOk || same) return r;
  r = send_block(m, device, product_id, plan, i, block, camera_block);
  if (r != kOk) return r;
  r = apply_block(m, device, product_id, rec);
  if (r != kOk) return r;
  return read_apply_result(m, device.get());
}

int update_blocks(const member_rules& m, std::uint16_t product_id, const firmware_source* source) {
  if (m.debug_start) debug_printf("%s", m.debug_start);
  block_plan plan;
  int r = read_plan(m, product_id, source, plan);
  if (r != kOk) return r;

  device_handle device(open_product(product_id));
  if (!device) return kErrPrimaryNotFound;
  std::vector<std::uint8_t> block;
  for (std::size_t i = 0; i < plan.records.size(); ++i) {
    r = update_block(m, device, product_id, source, plan, i, block);
    if (r != kOk) return r;
  }
  return kOk;
}

int read_block_version(hid_handle handle, std::uint8_t type, std::string& text) {
  std::uint8_t response[kReportSize] = {};
  const int r = send_report_command(handle, COMMAND_GET_VERSION, type, expected_length(kVersionResult),
                                    kCommandTimeoutMs, response);
  if (r == kOk) text = version_text_of(version_of(response));
  return r;
}

int read_block_address(hid_handle handle, std::string& text) {
  std::uint8_t response[kReportSize] = {};
  const int r = send_report_command(handle, COMMAND_GET_BT_ADDRESS, 0, expected_length(kAddressResult),
                                    kCommandTimeoutMs, response);
  if (r == kOk) text = address_text_of(address_of(response));
  return r;
}

}  // namespace

int update_firmware_hd35(std::uint16_t p, const firmware_source* s) { return update_blocks(kHd35, p, s); }
int update_firmware_hd36(std::uint16_t p, const firmware_source* s) { return update_blocks(kHd36, p, s); }
int update_firmware_hd37(std::uint16_t p, const firmware_source* s) { return update_blocks(kHd37, p, s); }
int update_firmware_hd38(std::uint16_t p, const firmware_source* s) { return update_blocks(kHd38, p, s); }
int update_firmware_hd39(std::uint16_t p, const firmware_source* s) { return update_blocks(kHd39, p, s); }
int update_firmware_hd40(std::uint16_t p, const firmware_source* s) { return update_blocks(kHd40, p, s); }

int read_model_name_block(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrPrimaryNotFound;
  std::uint8_t response[kReportSize] = {};
  int r = send_report_command(device.get(), COMMAND_READ_RECORD, kModelNameRecord, expected_length(kRecordResult),
                              kCommandTimeoutMs, response);
  if (r != kOk) return r;
  if (size <= static_cast<int>(kRecordTextMax) || !buf) return 3;
  // An unterminated text ends with the field.
  const char* text = record_text_of(response);
  write_text_slot(std::string(text, strnlen(text, kRecordTextMax)), buf, size);
  return kOk;
}

int read_version_block(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrPrimaryNotFound;
  std::string text;
  int r = read_block_version(device.get(), 0, text);
  if (r == kOk) write_text_slot(text, buf, size);
  return r;
}

int read_version_camera(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrPrimaryNotFound;
  std::string main_text, camera_text;
  int r = read_block_version(device.get(), 0, main_text);
  if (r != kOk) return r;
  r = camera_power_on(device.get());
  if (r < 0) return r;
  r = read_block_version(device.get(), static_cast<std::uint8_t>(kCameraBlockType), camera_text);
  if (r == kOk) write_text_slot(main_text + "/" + camera_text, buf, size);
  return r;
}

int read_version_hd38(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrPrimaryNotFound;
  device_handle companion(open_product(kBlockCompanionProductId));
  if (!companion) return kErrSecondaryNotFound;
  std::string headset_text;
  int r = read_block_version(device.get(), 0, headset_text);
  if (r != kOk) return r;
  std::uint8_t answer[kLongAnswerSize] = {};
  r = send_simple_command(companion.get(), COMMAND_GET_VERSION, 0, answer);
  if (r == kOk) write_text_slot(headset_text + "/" + version_text_of(companion_result_of(answer)), buf, size);
  return r;
}

int read_bt_address_block(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrPrimaryNotFound;
  std::string text;
  int r = read_block_address(device.get(), text);
  if (r == kOk) write_text_slot(text, buf, size);
  return r;
}

int read_bt_address_companion(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrPrimaryNotFound;
  device_handle companion(open_product(kBlockCompanionProductId));
  if (!companion) return kErrSecondaryNotFound;
  std::string headset_text;
  int r = read_block_address(device.get(), headset_text);
  if (r != kOk) return r;
  std::uint8_t answer[kLongAnswerSize] = {};
  r = send_simple_command(companion.get(), COMMAND_GET_BT_ADDRESS, 0, answer);
  if (r != kOk) return r;
  write_text_slot(headset_text + address_text_of(companion_result_of(answer)), buf, size);
  return r;
}

}  // namespace zr
