// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Image transfers of the second-generation families: the headset's flagged long-framing
// download, whose last chunk carries its own command code, and the mesh module's short-framing
// download. Later families reuse both.
#include <cstddef>
#include <cstdint>

#include <vector>

#include "device/link.hpp"
#include "procedures/container.hpp"

namespace zr {

inline constexpr std::uint8_t COMMAND_PING = 0x00;

inline constexpr std::size_t kFlaggedChunkSize = 1019;  // long command, bytes 4..1022
inline constexpr std::size_t kShortChunkSize = 61;      // short command, bytes 4..64

// Start (0x05, byte 2 = 0), chunks of at most 1019 bytes (0x06, the last one 0x0E) with a
// big-endian length in bytes 2-3, then 0x07 repeating the last chunk's bytes 2 onward.
// Returns 0, -2 (start or verify refused), -3 (a chunk refused), -5 or -6. Progress goes to
// the transfer observer under image_index.
int download_flagged_image(hid_handle handle, const std::uint8_t* data, std::size_t length, int image_index = 0);

// The same over the short framing: chunks of at most 61 bytes, all of them 0x06. A refused
// verify prints its own line.
int download_short_image(hid_handle handle, const std::uint8_t* data, std::size_t length, int image_index = 1);

// The headset's Bluetooth firmware (the container's entry) through the flagged download, with
// its log lines; the buffer is freed before the apply. Returns a read_block or
// download_flagged_image code.
int download_bt_firmware_flagged(hid_handle handle, const firmware_source* source, const block_entry& entry,
                                 std::vector<std::uint8_t>& buffer);

}  // namespace zr
