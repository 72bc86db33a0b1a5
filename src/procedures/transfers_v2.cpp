// SPDX-License-Identifier: GPL-3.0-or-later
#include "procedures/transfers_v2.hpp"

#include "device/image_send.hpp"
#include "platform/log.hpp"

namespace zr {

int download_flagged_image(hid_handle handle, const std::uint8_t* data, std::size_t length, int image_index) {
  // A refused chunk, or one whose re-read after busy brings nothing, is -3.
  const image_plan plan{.framing = image_framing::long_command,
                        .chunk_size = kFlaggedChunkSize,
                        .flag_last_chunk = true,
                        .chunk_codes = kChunkCodes,
                        .image_index = image_index};
  return send_image(handle, plan, data, length);
}

// The plan leaves flag_last_chunk at its default, so the last chunk gets no code of its own: 130
// bytes go out as 61, 61 and 8.
int download_short_image(hid_handle handle, const std::uint8_t* data, std::size_t length, int image_index) {
  const image_plan plan{.framing = image_framing::short_command,
                        .chunk_size = kShortChunkSize,
                        .chunk_codes = kChunkCodes,
                        .end_failed_line = "\n      COMMAND_VERIFY error??\n",
                        .image_index = image_index};
  return send_image(handle, plan, data, length);
}

int download_bt_firmware_flagged(hid_handle handle, const firmware_source* source, const block_entry& entry,
                                 std::vector<std::uint8_t>& buffer) {
  log_printf("  Downloading...\n");
  int r = read_block(source, entry, buffer);
  if (r < 0) return r;
  log_printf("    Downloading BT firmware...\n");
  r = download_flagged_image(handle, buffer.data(), buffer.size(), 0);
  std::vector<std::uint8_t>().swap(buffer);
  return r;
}

}  // namespace zr
