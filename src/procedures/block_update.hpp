// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The block-versioned families (hd_35 .. hd_40) over the report framing: typed blocks, each
// with its own version, checked against the device, downloaded in 58-byte chunks with a
// CRC-16 per chunk and per block, applied and confirmed one at a time. Three members carry a
// camera whose firmware goes as a file onto the camera's removable disk.
#include <cstddef>
#include <cstdint>

#include "device/link.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

inline constexpr std::uint8_t COMMAND_CAMERA_ON = 0x20;
inline constexpr std::uint8_t COMMAND_CAMERA_REBOOT = 0x21;
inline constexpr std::uint8_t COMMAND_CAMERA_STATUS = 0x22;

inline constexpr std::size_t kBlockChunkSize = 58;
inline constexpr std::int32_t kCameraBlockType = 2;
inline constexpr std::uint16_t kBlockCompanionProductId = 0x33F0;

// Sends one block over an open device: start (0x05 with start_parameter), 58-byte chunks each
// acknowledged with its CRC, then 0x5B with the CRC of the whole block. Returns 0, an exchange
// error, -5 (a chunk not sent) or -3 (a chunk acknowledged with another CRC). Progress goes
// to the transfer observer under image_index.
int download_block(hid_handle handle, std::uint8_t start_parameter, const std::uint8_t* data, std::size_t length,
                   int image_index = 0);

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
