// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the long-framing mesh headset and its 0x3120 module say beyond the shared long framing
// (device/link.hpp): the module's product, the family's commands, the module's two images and
// the result bytes of the answers the procedure reads. A long answer carries its status in byte
// 2 and its result from byte 3; the models build the result alone, the framing places it.
#include <cstddef>
#include <cstdint>

#include "device/answer.hpp"

namespace zr::mesh_long {

using zr::kAnswerResultOffset;
using zr::result_byte;

// The mesh module, shown as a HID device of its own once the headset is woken.
inline constexpr std::uint16_t kModuleProduct = 0x3120;

// Module: the voice-trigger processor's load check (result: kIm501Loaded or not).
inline constexpr std::uint8_t COMMAND_CHECK_IM501 = 0x47;
// Headset: show the module; the window around the module's apply.
inline constexpr std::uint8_t COMMAND_WAKE_MESH = 0x50;
inline constexpr std::uint8_t COMMAND_MESH_APPLY_BEGIN = 0x52;
inline constexpr std::uint8_t COMMAND_MESH_APPLY_END = 0x53;

// The module's images, chosen by byte 2 of the start command.
inline constexpr std::uint8_t kMeshImage = 0;
inline constexpr std::uint8_t kIm501Image = 1;
inline constexpr std::uint8_t kLastModuleImage = kIm501Image;
inline constexpr std::size_t kStartImageByte = 2;

// The IM501 check's only result byte: anything but 0 is a loaded processor.
inline constexpr std::uint8_t kIm501Loaded = 1;
inline constexpr std::uint8_t kIm501NotLoaded = 0;

// The five version bytes (major, minor, kind, third, build) of a version answer.
inline const std::uint8_t* version_result(const std::uint8_t* answer) { return answer + kAnswerResultOffset; }
inline bool im501_loaded(const std::uint8_t* answer) { return result_byte(answer, 0) != kIm501NotLoaded; }
inline std::uint8_t start_image(const std::uint8_t* command) { return command[kStartImageByte]; }

}  // namespace zr::mesh_long
