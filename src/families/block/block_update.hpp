// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The block-versioned families (hd_35 .. hd_40) over the report framing: typed blocks, each
// with its own version, checked against the device, downloaded in 58-byte chunks with a
// CRC-16 per chunk and per block, applied and confirmed one at a time. Three members carry a
// camera whose firmware goes as a file onto the camera's removable disk.
#include <cstddef>
#include <cstdint>

#include "device/link.hpp"
#include "families/block/packets.hpp"
#include "procedures/block_download.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

using block_packets::COMMAND_CAMERA_ON;
using block_packets::COMMAND_CAMERA_REBOOT;
using block_packets::COMMAND_CAMERA_STATUS;

using block_packets::kCameraBlockType;
// hd_38 and hd_39: the headset's second HID device, which their readers ask too.
inline constexpr std::uint16_t kBlockCompanionProductId = 0x33F0;

int update_firmware_hd35(std::uint16_t product_id, const firmware_source* source);
int update_firmware_hd36(std::uint16_t product_id, const firmware_source* source);
int update_firmware_hd37(std::uint16_t product_id, const firmware_source* source);
int update_firmware_hd38(std::uint16_t product_id, const firmware_source* source);
int update_firmware_hd39(std::uint16_t product_id, const firmware_source* source);
int update_firmware_hd40(std::uint16_t product_id, const firmware_source* source);

// Slot 0 of all six: record 2. Returns 3 without touching buf when size is 57 or less.
int read_model_name_block(std::uint16_t product_id, char* buf, int size);
// Slot 1: block 0's version (hd_35, hd_36); with the camera's, "main/camera" (hd_37, hd_39,
// hd_40); with the companion's, "headset/companion" (hd_38).
int read_version_block(std::uint16_t product_id, char* buf, int size);
int read_version_camera(std::uint16_t product_id, char* buf, int size);
int read_version_hd38(std::uint16_t product_id, char* buf, int size);
// Slot 4: the headset's 12 digits (hd_35, hd_36, hd_37, hd_40), or headset then companion in
// 24 digits (hd_38, hd_39).
int read_bt_address_block(std::uint16_t product_id, char* buf, int size);
int read_bt_address_companion(std::uint16_t product_id, char* buf, int size);

}  // namespace zr
