// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chunked image send every family's transfer is: a start command, the image in chunks each
// answered before the next, and an end command, with the progress line and the transfer
// observer between. A plan says what differs between the families.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device/exchange.hpp"

namespace zr {

enum class image_framing { long_command, short_command, report };

struct image_plan {
  image_framing framing;
  std::size_t chunk_size;            // at most the framing's payload: 1019, 61 or 58
  std::uint8_t start_parameter = 0;  // byte 2 of a file framing's start, byte 3 of a report's
  bool flag_last_chunk = false;      // the last chunk goes as COMMAND_DOWNLOAD_DATA_LAST
  exchange_codes chunk_codes = kChunkCodes;
  // Report framing: each chunk is acknowledged with its CRC, and the end command carries the
  // CRC of the whole image.
  std::uint16_t (*crc)(const std::uint8_t* data, std::size_t length) = nullptr;
  int start_timeout_ms = 0;               // report framing
  int end_timeout_ms = 0;                 // report framing
  const char* end_failed_line = nullptr;  // printed when the end command fails
  int image_index = 0;                    // for the transfer observer
  // File framings: each chunk is followed by COMMAND_CHUNK_CRC with its CRC, and the image ends
  // with COMMAND_DOWNLOAD_DONE and the whole image's CRC instead of 0x07. Needs crc.
  bool crc_commands = false;
  const char* line_indent = "      ";  // of the preparing, progress and complete lines
};

// File framings: start {0x01, 0x05, start_parameter}; chunks {0x01, 0x06 (or 0x0E), length
// high, length low, data}; the end command 0x07 in the last chunk's buffer, so that bytes 2
// onward repeat it (0 for an empty image); with crc_commands, {0x01, 0x5A or 0x5B, 0x00, 0x02,
// CRC low, CRC high} after each chunk and as the end instead. Report framing: start 0x05 with
// the parameter in byte 3; chunks {0x01, 60, 0x06, n, data} sent as output reports and
// acknowledged through read_status_response with the chunk's CRC; the end 0x5B {0, 2, CRC low,
// CRC high}. Returns 0, the start, CRC or end command's failure, a chunk's failure by
// plan.chunk_codes, -5 or -6, or -3 for an acknowledgement with another CRC.
// The whole send runs with fine timers (fine_timer_scope) for the report framing's 1 ms sleeps.
int send_image(hid_handle handle, const image_plan& plan, const std::uint8_t* data, std::size_t length);

// The per-chunk progress text "\b\b\b\b%3d%%" with sent x 100 / length (rounded down). Every
// chunk prints it, but it is formatted again only when the percentage changes: a 58-byte chunk
// of a large image repeats the same text hundreds of times.
class progress_text {
 public:
  std::string_view after(std::size_t sent, std::size_t length);
  int formatted() const { return formatted_; }  // how often the text was made anew

 private:
  int percent_ = -1;
  int formatted_ = 0;
  char text_[16] = {};
  std::size_t size_ = 0;
};

}  // namespace zr
