// SPDX-License-Identifier: GPL-3.0-or-later
#include "procedures/block_download.hpp"

#include "device/image_send.hpp"
#include "device/result_codes.hpp"
#include "procedures/crc16.hpp"

namespace zr {

namespace {
constexpr int kStartTimeoutMs = 10'000;
constexpr int kDoneTimeoutMs = 1'000;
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

}  // namespace zr
