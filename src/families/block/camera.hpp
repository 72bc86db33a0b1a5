// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera steps of the block-versioned families with a built-in camera: switching the
// camera on, finding its removable disk, and delivering the camera firmware as a file on that
// disk before the camera restarts and takes it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/link.hpp"
#include "procedures/container.hpp"

namespace zr {

inline constexpr const char* kCameraFixedFileName = "QTRLX.BRN";
inline constexpr std::size_t kCameraWritePiece = 1'048'576;
inline constexpr int kCameraOnRounds = 11;

// Up to eleven rounds of status query and switch-on, 1 s apart. 0 once the camera says it is
// on, an exchange error, or -22.
int camera_power_on(hid_handle handle);

// The root of the first removable volume (in the platform's order) that holds a DCIM
// directory, or the empty text. (0, 0) scans once, silently; otherwise it scans once a second
// for up to timeout_s seconds and prints a percentage that reaches 100 at 1000 * divisor_ms.
std::string find_camera_disk(std::int64_t divisor_ms, int timeout_s);

// The container's camera file name (the record's field at +168) as a path relative to the
// disk's root, with '\' read as a separator: 1-143 bytes ending in a 0 byte inside the field,
// no leading separator, no empty, "." or ".." component, no ':' or control byte. The
// components joined by '/', or the empty text when the name is refused.
std::string camera_relative_path(const extended_record& record);

// Variant A names the file QTRLX.BRN and waits for the camera to go off after its restart;
// variant B takes the record's name and waits for the headset, which restarts with the camera.
enum class camera_variant { fixed_name, record_name };

// The camera file step of one block, from "Preparing for download" to "Downloading complete".
// device is reopened in variant B. relative_name is camera_relative_path's result (variant B).
// Returns 0, an exchange error, -1 (the headset did not come back), -5 (the file could not be
// created or completely written), -23 or -24.
int deliver_camera_file(device_handle& device, std::uint16_t product_id, camera_variant variant,
                        const std::string& display_name, const std::string& relative_name, const std::uint8_t* data,
                        std::size_t length);

}  // namespace zr
