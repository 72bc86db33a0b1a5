// SPDX-License-Identifier: GPL-3.0-or-later
#include "procedures/block_update.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/exchange.hpp"
#include "device/image_send.hpp"
#include "device/reconnect.hpp"
#include "device/result_codes.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "procedures/camera.hpp"
#include "procedures/container.hpp"
#include "procedures/crc16.hpp"
#include "procedures/transfers.hpp"

namespace zr {

namespace {

// Updates headset firmware block by block and reads model names, versions and Bluetooth addresses.
// The update entry points share one routine and differ only by a row of traits. That routine
// checks the container and its record table before it opens the device, then takes each block
// through version check, download, apply, restart and result query, in that order. One block is
// finished or skipped before the next begins, so a failure on the third leaves the first two as
// already applied. The readers open the device for themselves and share no state with an update.
constexpr int kCommandTimeoutMs = 500;
constexpr int kStartTimeoutMs = 10'000;
constexpr int kDoneTimeoutMs = 1'000;
constexpr std::int64_t kApplyDropMs = 5000;
// The answer to hd35's apply command is ignored, so this fixed pause comes before the reconnect
// instead.
constexpr std::int64_t kHd35ApplySettleMs = 500;
constexpr std::size_t kMaxBlocks = 255;

enum class member { hd35, hd36, hd37, hd38, hd39, hd40 };

// What sets one member apart inside update_blocks, which looks at these traits and not at the
// member itself. The variant counts only when camera is true: hd35 carries fixed_name but never
// reaches the camera code.
struct member_traits {
  bool debug_lines;     // hd_38's debug channel, version lines and newline-ended block line
  bool ignore_apply;    // hd_35
  bool typed_commands;  // the block type in the start and apply commands
  bool camera;
  camera_variant variant;
};

constexpr member_traits traits_of(member m) {
  switch (m) {
    case member::hd35: return {false, true, false, false, camera_variant::fixed_name};
    case member::hd36: return {false, false, false, false, camera_variant::fixed_name};
    case member::hd37:
    case member::hd39: return {false, false, false, true, camera_variant::fixed_name};
    case member::hd38: return {true, false, true, false, camera_variant::fixed_name};
    case member::hd40: return {false, false, false, true, camera_variant::record_name};
  }
  return {};
}

// The answer bytes against the record's 32-bit fields; a field outside 0..255 never matches.
bool same_version(const std::uint8_t* answer, const extended_record& rec) {
  // The order is that of the answer's bytes, so kind is compared with byte 2 and the field called
  // third with byte 3.
  const std::int32_t fields[5] = {rec.major, rec.minor, rec.kind, rec.third, rec.build};
  for (int i = 0; i < 5; ++i)
    if (static_cast<std::int32_t>(answer[i]) != fields[i]) return false;
  return true;
}

std::string version_text_of(const std::uint8_t* five) {
  char text[64];
  format_version_text(five, text, sizeof text);
  return text;
}

// For the log only: each field is cut to its low byte, so 256 prints as 0, while same_version
// compares the whole value.
std::string record_version_text(const extended_record& rec) {
  const std::uint8_t five[5] = {static_cast<std::uint8_t>(rec.major), static_cast<std::uint8_t>(rec.minor),
                                static_cast<std::uint8_t>(rec.kind), static_cast<std::uint8_t>(rec.third),
                                static_cast<std::uint8_t>(rec.build)};
  return version_text_of(five);
}

// The limit that block ranges are checked against. A file that cannot be opened or measured counts
// as 0 bytes, so a record with any data is then refused as invalid firmware.
std::uint64_t container_size(const firmware_source* source) {
  if (!source) return 0;
  if (!source->file_path) return source->size;
  std::FILE* f = std::fopen(source->file_path, "rb");
  if (!f) return 0;
  std::uint64_t size = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long at = std::ftell(f);
    if (at > 0) size = static_cast<std::uint64_t>(at);
  }
  (void)std::fclose(f);  // read only: closing loses nothing
  return size;
}

int update_blocks(member m, std::uint16_t product_id, const firmware_source* source) {
  const member_traits t = traits_of(m);
  if (t.debug_lines) debug_printf("[kq2 update] Update Start\n");

  // The container's 32-bit product field counts by its low 16 bits, as USB IDs do.
  int r = verify_container(source);
  // The sign is tested before the cast, since an error code such as -1 would otherwise become
  // 0xFFFF and could pass for a product ID. Errors from verify_container are reported as a
  // mismatch too.
  if (r < 0 || static_cast<std::uint16_t>(r) != product_id) return kErrProductMismatch;

  std::uint8_t count = 0;
  r = read_block_count(source, &count);
  if (r < 0) return r;
  // The count is a byte: a larger table would be read as records from inside itself.
  container_header header;
  r = read_container_header(source, header);
  if (r < 0) return r;
  if (header.block_count < 0 || static_cast<std::size_t>(header.block_count) > kMaxBlocks) return kErrInvalidFirmware;

  // A count of zero skips the table read and the loop below; the device must still open, and the
  // result is then kOk.
  std::vector<extended_record> records(count);
  if (count > 0) {
    r = read_extended_table(source, records.data(), count);
    if (r < 0) return r;
  }
  // Camera file names become paths on the disk: refused before anything is sent.
  std::vector<std::string> camera_paths(count);
  // camera_paths runs parallel to records, so entry i belongs to block i. Entries stay empty for
  // other blocks and for the fixed_name variant.
  if (t.camera && t.variant == camera_variant::record_name) {
    for (std::size_t i = 0; i < count; ++i) {
      if (records[i].block_type != kCameraBlockType) continue;
      camera_paths[i] = camera_relative_path(records[i]);
      if (camera_paths[i].empty()) return kErrInvalidFirmware;
    }
  }
  const std::uint64_t total = container_size(source);

  device_handle device(open_product(product_id));
  if (!device) return kErrPrimaryNotFound;

  std::uint8_t response[kReportSize] = {};
  std::vector<std::uint8_t> block;
  for (std::size_t i = 0; i < count; ++i) {
    const extended_record& rec = records[i];
    // Commands carry only the low byte of the type, whereas the camera test and the log use the
    // whole field.
    const std::uint8_t type = static_cast<std::uint8_t>(rec.block_type);
    // The range is checked before the buffer is sized from it.
    if (std::uint64_t{rec.offset} + rec.length > total) return kErrInvalidFirmware;
    // One buffer serves all blocks in turn and is resized to the current record, so block.size()
    // below is this block's length.
    block.resize(rec.length);
    r = read_container_bytes(source, rec.offset, rec.length, block.data());
    if (r < 0) return r;

    const bool camera_block = t.camera && rec.block_type == kCameraBlockType;
    // The camera is powered on before its version is asked, and so even when the block then turns
    // out to be current.
    if (camera_block) {
      r = camera_power_on(device.get());
      if (r < 0) return r;
    }

    log_printf("  Block Version Check...\n");
    log_printf(t.debug_lines ? "    Block Type[%ld] Version Check...\n" : "    Block Type[%ld] Version Check...",
               static_cast<long>(rec.block_type));
    // Only the value 1 asks the device for its version. With any other value the "Skip!!!" line
    // refers to the check alone, and the block is downloaded regardless.
    if (rec.version_check == 1) {
      r = send_report_command(device.get(), COMMAND_GET_VERSION, type, 7, kCommandTimeoutMs, response);
      if (r != kOk) return r;
      if (t.debug_lines) {
        log_printf("      Block Version %s \n", record_version_text(rec).c_str());
        log_printf("      Device Version %s \n", version_text_of(response + 4).c_str());
      }
      if (same_version(response + 4, rec)) {
        log_printf(t.debug_lines ? "      Version is same\n  Downloading...skip!!! \n"
                                 : " Version is same\n  Downloading...skip!!! \n");
        // An equal version leaves out the download, the apply command, the restart and the result
        // query for this block.
        continue;
      }
    } else {
      log_printf(t.debug_lines ? "    Skip!!! \n" : " Skip!!! \n");
    }

    log_printf("  Downloading...\n");
    log_printf("    Downloading Block Type[%ld]...\n", static_cast<long>(rec.block_type));
    // Used by both the start and the apply command, so the two agree on the block; members without
    // typed commands send 0.
    const std::uint8_t parameter = t.typed_commands ? type : 0;
    // The device_handle itself goes to the camera delivery, while the report download needs only
    // the raw handle.
    if (camera_block)
      r = deliver_camera_file(device, product_id, t.variant, rec.file_name, camera_paths[i], block.data(),
                              block.size());
    else
      r = download_block(device.get(), parameter, block.data(), block.size(), static_cast<int>(i));
    if (r != kOk) return r;

    log_printf("  Applying firmware...");
    r = send_report_command(device.get(), ENTER_LOADER_MODE, parameter, 2, kCommandTimeoutMs, response);
    // hd35 goes on whatever the apply command returned; its outcome is judged by the reconnect and
    // the result query below.
    if (t.ignore_apply) {
      sleep_ms(kHd35ApplySettleMs);
    } else if (r != kOk) {
      if (t.debug_lines) {
        char line[256];
        std::snprintf(line, sizeof line, "[Q4M update] ENTER_LOADER_MODE err=%d\n", r);
        debug_printf("%s", line);
      }
      // With debug_lines set, a read error here is logged but does not end the update, so a lost
      // answer to the apply command is tolerated. Any other error is returned.
      if (!(t.debug_lines && r == kErrRead)) return r;
    }

    // The reconnect is given the device_handle, not a raw handle, and device.get() is called
    // afresh for each command. Keep no raw handle across this call.
    r = reconnect_after_restart(device, product_id, kApplyDropMs);
    if (r != kOk) return r;
    log_printf("done\n");

    r = send_report_command(device.get(), COMMAND_GET_DFU_RESULT, 0, 3, kCommandTimeoutMs, response);
    if (r != kOk) {
      if (t.debug_lines) {
        char line[256];
        std::snprintf(line, sizeof line, "[Q4M update] COMMAND_GET_DFU_RESULT err=%d\n", r);
        debug_printf("%s", line);
      }
      return r;
    }
    // A successful exchange says only that the device answered; byte 4 must be 1 for the block to
    // count as updated.
    if (response[4] != 1) {
      log_printf("result [%d]\n", response[4]);
      return kErrUpdateFailure;
    }
  }
  return kOk;
}

// The five version bytes start at byte 4 of the response. On an error the text is left as the
// caller had it.
int read_block_version(hid_handle handle, std::uint8_t type, std::string& text) {
  std::uint8_t response[kReportSize] = {};
  int r = send_report_command(handle, COMMAND_GET_VERSION, type, 7, kCommandTimeoutMs, response);
  if (r == kOk) text = version_text_of(response + 4);
  return r;
}

// Cuts text that does not fit and still terminates it: size 4 turns "1.2.3" into "1.2". A null
// buffer or a size below 1 writes nothing, and the callers then still return kOk.
void put_text(char* buf, int size, const std::string& text) {
  if (buf && size > 0) std::snprintf(buf, static_cast<std::size_t>(size), "%s", text.c_str());
}

}  // namespace

int download_block(hid_handle handle, std::uint8_t start_parameter, const std::uint8_t* data, std::size_t length,
                   int image_index) {
  // Every chunk's answer is read once: a busy acknowledgement is a refusal, as any other.
  const image_plan plan{.framing = image_framing::report,
                        .chunk_size = kBlockChunkSize,
                        .start_parameter = start_parameter,
                        .chunk_codes = {kErrUnspecified, kErrRead, false},
                        .crc = crc16_xmodem,
                        .start_timeout_ms = kStartTimeoutMs,
                        .end_timeout_ms = kDoneTimeoutMs,
                        .image_index = image_index};
  return send_image(handle, plan, data, length);
}

int update_firmware_hd35(std::uint16_t p, const firmware_source* s) { return update_blocks(member::hd35, p, s); }
int update_firmware_hd36(std::uint16_t p, const firmware_source* s) { return update_blocks(member::hd36, p, s); }
int update_firmware_hd37(std::uint16_t p, const firmware_source* s) { return update_blocks(member::hd37, p, s); }
int update_firmware_hd38(std::uint16_t p, const firmware_source* s) { return update_blocks(member::hd38, p, s); }
int update_firmware_hd39(std::uint16_t p, const firmware_source* s) { return update_blocks(member::hd39, p, s); }
int update_firmware_hd40(std::uint16_t p, const firmware_source* s) { return update_blocks(member::hd40, p, s); }

int read_model_name_block(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrPrimaryNotFound;
  std::uint8_t response[kReportSize] = {};
  int r = send_report_command(device.get(), COMMAND_READ_RECORD, 2, 60, kCommandTimeoutMs, response);
  if (r != kOk) return r;
  // The buffer is judged after the exchange, so a missing device or a failed command is reported
  // first. The positive 3 means a buffer under 58 bytes, or none.
  if (size <= 57 || !buf) return 3;
  // 58 bytes from byte 4; an unterminated text ends with the field.
  const char* text = reinterpret_cast<const char*>(response + 4);
  // At most 57 characters are taken, so the terminator lands at index 57 at the latest, the last
  // byte of the smallest accepted buffer.
  const std::size_t n = strnlen(text, 57);
  std::memcpy(buf, text, n);
  buf[n] = '\0';
  return kOk;
}

int read_version_block(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrPrimaryNotFound;
  std::string text;
  int r = read_block_version(device.get(), 0, text);
  if (r == kOk) put_text(buf, size, text);
  return r;
}

// Gives the main version and the camera's, joined by a slash. The camera is powered on between the
// two queries, and the caller's buffer is written only once both have succeeded.
int read_version_camera(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrPrimaryNotFound;
  std::string main_text, camera_text;
  int r = read_block_version(device.get(), 0, main_text);
  if (r != kOk) return r;
  r = camera_power_on(device.get());
  if (r < 0) return r;
  r = read_block_version(device.get(), static_cast<std::uint8_t>(kCameraBlockType), camera_text);
  if (r == kOk) put_text(buf, size, main_text + "/" + camera_text);
  return r;
}

// Both devices must open before either is asked, and the error tells which one is absent.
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
  // The companion's long answer holds its version from byte 3, one byte earlier than the headset's
  // report.
  if (r == kOk) put_text(buf, size, headset_text + "/" + version_text_of(answer + 3));
  return r;
}

int read_bt_address_block(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrPrimaryNotFound;
  std::uint8_t response[kReportSize] = {};
  int r = send_report_command(device.get(), COMMAND_GET_BT_ADDRESS, 0, 8, kCommandTimeoutMs, response);
  // Twelve hex digits without separators, so a caller needs 13 bytes for the whole address; a
  // smaller buffer gets a shortened one.
  if (r == kOk && buf && size > 0)
    std::snprintf(buf, static_cast<std::size_t>(size), "%02X%02X%02X%02X%02X%02X", response[4], response[5],
                  response[6], response[7], response[8], response[9]);
  return r;
}

// Joins the headset's address and the companion's into 24 hex digits with nothing between them,
// headset first. A failure of either query leaves the buffer untouched.
int read_bt_address_companion(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrPrimaryNotFound;
  device_handle companion(open_product(kBlockCompanionProductId));
  if (!companion) return kErrSecondaryNotFound;
  std::uint8_t response[kReportSize] = {};
  int r = send_report_command(device.get(), COMMAND_GET_BT_ADDRESS, 0, 8, kCommandTimeoutMs, response);
  if (r != kOk) return r;
  std::uint8_t answer[kLongAnswerSize] = {};
  r = send_simple_command(companion.get(), COMMAND_GET_BT_ADDRESS, 0, answer);
  if (r != kOk) return r;
  char text[25] = {};
  // Each call writes two digits and a terminator that the next call overwrites. The second loop
  // starts at index 12, over the first one's last terminator, and its final write fills indexes 22
  // to 24, the end of text.
  for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%02X", response[4 + i]);
  for (int i = 0; i < 6; ++i) std::snprintf(text + 12 + 2 * i, 3, "%02X", answer[3 + i]);
  put_text(buf, size, text);
  return r;
}

}  // namespace zr
