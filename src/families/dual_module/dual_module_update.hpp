// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Headsets with two Bluetooth chips, each its own HID device in the long framing: hd_01 (primary
// 0x4210, secondary 0x4220) and the PWX line hd_19 (0x4530, 0x4540). Their operations address
// both modules by these fixed IDs and ignore the product ID they are given, except hd_01's
// read_model_name. The update sends the primary block 0 as image 0, the secondary block 1 as
// image 0 and block 2 (voice prompts) as image 1, applies both and waits for both to return.
#include <cstdint>
#include <string_view>

#include "procedures/device_handler.hpp"

namespace zr {

inline constexpr std::uint16_t kHd01Primary = 0x4210;
inline constexpr std::uint16_t kHd01Secondary = 0x4220;
inline constexpr std::uint16_t kPwxPrimary = 0x4530;
inline constexpr std::uint16_t kPwxSecondary = 0x4540;

// Results of read_model_name_hd01 by the variant record's byte; the identity readout tells only
// the newer variant, -1 and the rest apart.
inline constexpr int kModelVariantPlain = 20;
inline constexpr int kModelVariantNewer = 201;
inline constexpr int kModelVariantUnknown = 0;

// hd_01. read_model_name opens the device of product_id (0x4220 after detection), copies the
// name of record 0x1D (cut to size - 1 characters) and returns the variant's result: 20, 201,
// 0, or -1 when the device, the name or the variant is refused. A failed variant record gives 0:
// the module has named itself, and only the variant is unknown.
int read_model_name_hd01(std::uint16_t product_id, char* buf, int size);
// "primary/secondary", each in the version text of the long answers.
int read_version_hd01(std::uint16_t product_id, char* buf, int size);
// The primary's 12 hex digits, '/', the secondary's 12.
int read_bt_address_hd01(std::uint16_t product_id, char* buf, int size);
// Takes a container for 0x4210 whatever was detected, or a version-1 container. Success is both
// modules coming back; no apply result is read.
int update_firmware_hd01(std::uint16_t product_id, const firmware_source* source);
// After an hd_01 update whose primary reports new_version: true when the container carried the
// secondary's image (block 1 not empty) and the secondary's half of read_version's text reads
// the same before and after, other than new_version. A secondary already at new_version, a text
// without a secondary half and a container that cannot be read say nothing.
bool hd01_secondary_kept_version(const firmware_source* source, std::string_view version_before,
                                 std::string_view version_after, std::string_view new_version);

// hd_19. read_version gives the lower of the two module versions ("%d.%d.%d" for kinds 1 and 2,
// "%d.%d" otherwise, the primary's when equal).
int read_version_hd19(std::uint16_t product_id, char* buf, int size);
int read_bt_address_hd19(std::uint16_t product_id, char* buf, int size);
// Takes a container for 0x4530 or a version-1 container; reads both modules' apply results.
int update_firmware_hd19(std::uint16_t product_id, const firmware_source* source);

}  // namespace zr
