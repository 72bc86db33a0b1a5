// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report-framing block download that the block-versioned headsets and the 0x3220 mesh
// module share: 58-byte chunks, each acknowledged with its CRC-16, and the CRC of the block.
#include <cstddef>
#include <cstdint>

#include "platform/hid_backend.hpp"

namespace zr {

inline constexpr std::size_t kBlockChunkSize = 58;

// Sends one block over an open device: start (0x05 with start_parameter), 58-byte chunks each
// acknowledged with its CRC, then 0x5B with the CRC of the whole block. Returns 0, an exchange
// error, -5 (a chunk not sent) or -3 (a chunk acknowledged with another CRC). Progress goes
// to the transfer observer under image_index.
int download_block(hid_handle handle, std::uint8_t start_parameter, const std::uint8_t* data, std::size_t length,
                   int image_index = 0);

}  // namespace zr
