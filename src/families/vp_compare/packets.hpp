// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The voice-prompt comparing headset's version answer, as the update reads it and the model
// writes it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/answer.hpp"
#include "device/link.hpp"

namespace zr::vp_packets {

// A voice-prompt version a.b.c.
using vp_version = std::array<std::uint8_t, 3>;

// COMMAND_GET_VERSION: the firmware's five version bytes (major, minor, kind, third, build),
// then the voice prompts' a, b and c.
struct version_answer {
  static constexpr std::size_t kFirmwareSize = 5;
  static constexpr std::size_t kVoicePrompts = kFirmwareSize;

  static vp_version voice_prompts(const std::uint8_t* answer) {
    const std::uint8_t* vp = answer + kAnswerResultOffset + kVoicePrompts;
    return {vp[0], vp[1], vp[2]};
  }
  static std::vector<std::uint8_t> reply(const std::array<std::uint8_t, kFirmwareSize>& firmware,
                                         const vp_version& prompts) {
    std::vector<std::uint8_t> data(firmware.begin(), firmware.end());
    data.insert(data.end(), prompts.begin(), prompts.end());
    return data;
  }
};

}  // namespace zr::vp_packets
