// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/vp_compare/vp_compare_update.hpp"

#include <vector>

#include "device/exchange.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "families/vp_compare/packets.hpp"
#include "families/zr_v2/zr_v2_update.hpp"
#include "platform/log.hpp"
#include "procedures/container.hpp"
#include "procedures/transfers.hpp"
#include "procedures/transfers_v2.hpp"

namespace zr {

namespace {

// The records follow a table of exactly this many entries.
constexpr int kRecords = 2;
constexpr std::int64_t kRestartDropMs = 5000;

// Whether [offset, offset + length) lies inside the container, asked of the readers without
// reading the range: 0, -12 outside, -11 when the file cannot be opened.
int range_inside(const firmware_source* source, std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return read_container_bytes(source, offset, 0, nullptr);
  std::uint8_t last = 0;
  return read_container_bytes(source, offset + length - 1, 1, &last);
}

int write_image(device_handle& headset, const firmware_source* source, const extended_record& record, const char* line,
                int image_index) {
  log_printf("  Downloading...\n");
  std::vector<std::uint8_t> image(record.length);
  int r = read_container_bytes(source, record.offset, record.length, image.data());
  if (r < 0) return r;
  log_printf("%s", line);
  return download_flagged_image(headset.get(), image.data(), image.size(), image_index);
}

}  // namespace

int update_firmware_vp(std::uint16_t product_id, const firmware_source* source) {
  int r = verify_container(source);
  if (r < 0 || r != product_id) return kErrProductMismatch;

  // The two records are read at 36 + 2 * 32, which is where the container keeps them only when
  // it has two blocks; any other table would make bytes of entries or images read as records.
  container_header header;
  r = read_container_header(source, header);
  if (r < 0) return r;
  if (header.block_count != kRecords) return kErrInvalidFirmware;
  // A file that ends before its records would read them as zeros: two empty images.
  r = range_inside(source, extended_record_offset(kRecords, 0), kRecords * kExtendedRecordSize);
  if (r < 0) return r;
  extended_record records[kRecords];
  r = read_extended_table(source, records, kRecords);
  if (r < 0) return r;
  // A record pointing outside would otherwise be found only after its buffer was allocated.
  for (const extended_record& record : records) {
    r = range_inside(source, record.offset, record.length);
    if (r < 0) return r;
  }

  device_handle headset(open_product(product_id));
  if (!headset) return kErrPrimaryNotFound;
  if (mesh_module_product(product_id) != 0) {
    log_printf("  there is a mesh device\n");
    return kOk;
  }

  r = write_image(headset, source, records[0], "    Downloading BT firmware...\n", 0);
  if (r != kOk) return r;
  r = apply_and_read_result(headset, product_id, kRestartDropMs);
  if (r != kOk) return r;

  log_printf("  Compare VP version...\n");
  std::uint8_t answer[kLongAnswerSize] = {};
  r = send_simple_command(headset.get(), COMMAND_GET_VERSION, 0, answer);
  if (r != kOk) return r;
  const vp_packets::vp_version running = vp_packets::version_answer::voice_prompts(answer);
  // The container keeps the voice-prompt version in the record's build, major and minor fields.
  const extended_record& prompts = records[1];
  log_printf("  VP v%d.%d.%d to v%d.%d.%d\n", running[0], running[1], running[2], prompts.build, prompts.major,
             prompts.minor);
  if (running[0] == prompts.build && running[1] == prompts.major && running[2] == prompts.minor) {
    log_printf("      Version is same\n  VP Downloading...skip!!! \n");
    return kOk;
  }

  r = write_image(headset, source, prompts, "    Downloading VP firmware...\n", 1);
  if (r != kOk) return r;
  return apply_and_read_result(headset, product_id, kRestartDropMs);
}

}  // namespace zr
