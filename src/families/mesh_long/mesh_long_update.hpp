// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh families on the long framing (hd_02; hd_04, hd_05, hd_06, hd_33, hd_34, the
// voice-trigger download group): a headset whose mesh module 0x3120 appears as a second HID
// device once the headset is told to show it, and, in the download group, a voice-trigger
// processor (IM501) that is loaded through the module after the headset's own update.
#include <cstddef>
#include <cstdint>

#include "device/link.hpp"
#include "families/mesh_long/packets.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

// In the download group this product has no mesh module or voice trigger: only the Bluetooth
// firmware is sent.
inline constexpr std::uint16_t kBluetoothOnlyProduct = 0x321D;

// hd_02 differs from the download group in its lines and in what its container carries.
enum class mesh_long_group { hd_02, voice_trigger_download };

// The module's download (the commands are in packets.hpp): start (0x05, byte 2 = image:
// mesh_long::kMeshImage or kIm501Image), chunks of at most 58 bytes each followed by COMMAND_CHUNK_CRC, and
// COMMAND_DOWNLOAD_DONE with the whole image's CRC. hd_02's lines are indented by four spaces,
// the download group's by six. Returns 0, -2 (a command or CRC refused), -3 (a chunk refused),
// -5 or -6.
int download_mesh_image(hid_handle mesh, int image, const std::uint8_t* data, std::size_t length,
                        mesh_long_group group = mesh_long_group::voice_trigger_download);

// Opens 0x3120, waking it through the headset when it is absent: 1 s after the wake command,
// then up to 100 attempts 1 s apart (about 101 s in all). 0 with mesh open, the wake
// command's failure, or -10.
int open_mesh_module(hid_handle headset, device_handle& mesh);

// The mesh step: the module opened (woken), image 0, then COMMAND_MESH_APPLY_BEGIN to the
// headset, the apply to the module and COMMAND_MESH_APPLY_END to the headset. Returns the
// first failure or the end command's result; the module's restart is not waited for.
int update_mesh_long(hid_handle headset, const std::uint8_t* data, std::size_t length, mesh_long_group group);

// The IM501 download (image 1) through the module and its check (0x47, answer byte 3). 0,
// open_mesh_module's or the download's failure, or -17 when the check fails in any way.
int update_voice_trigger(hid_handle headset, const std::uint8_t* data, std::size_t length);

// Slot 6: hd_02, and the download group (hd_04, hd_05, hd_06, hd_33, hd_34).
int update_firmware_hd02(std::uint16_t product_id, const firmware_source* source);
int update_firmware_voice_trigger(std::uint16_t product_id, const firmware_source* source);

// Slot 1: "headset/module" versions. The download group's pauses 500 ms after opening the
// headset and discards what the headset queued meanwhile. -7 when the headset cannot be opened.
int read_version_hd02(std::uint16_t product_id, char* buf, int size);
int read_version_voice_trigger(std::uint16_t product_id, char* buf, int size);

}  // namespace zr
