// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the report-framing mesh headset and its 0x3220 module say beyond the shared framings
// (device/link.hpp): the module's product, the family's commands, and the result bytes of the
// answers the procedure reads. A report answer is {report ID, count, command, status, result};
// the count covers the command and status bytes too. A long answer (the headset's) carries its
// result from byte 3. The models build the result alone; the framing places it.
#include <cstddef>
#include <cstdint>

namespace zr::mesh_report {

// The mesh module, always on USB beside its headset.
inline constexpr std::uint16_t kModuleProduct = 0x3220;

// Module: the IM501 check and the voice-trigger steps (param: the step), each answering one
// result byte, kCheckPassed or not.
inline constexpr std::uint8_t COMMAND_CHECK_IM501 = 0x47;
inline constexpr std::uint8_t COMMAND_VOICE_TRIGGER = 0x48;
inline constexpr std::uint8_t kVoiceTriggerFirstStep = 0;
inline constexpr std::uint8_t kVoiceTriggerLastStep = 1;
inline constexpr std::uint8_t kCheckPassed = 1;
inline constexpr std::uint8_t kCheckFailed = 0;
// Headset: the window around the module's apply.
inline constexpr std::uint8_t COMMAND_MESH_APPLY_BEGIN = 0x52;
inline constexpr std::uint8_t COMMAND_MESH_APPLY_END = 0x53;

// Result sizes of the module's answers: the five version bytes, a check's one byte, a chunk's
// CRC (low byte first).
inline constexpr std::size_t kVersionResultSize = 5;
inline constexpr std::size_t kCheckResultSize = 1;
inline constexpr std::size_t kChunkResultSize = 2;

inline constexpr std::size_t kReportAnswerHead = 2;  // the command and status bytes
inline constexpr std::size_t kReportAnswerResult = 4;
inline constexpr std::size_t kLongAnswerResult = 3;

// The count a report answer of this result size has.
constexpr int answer_count(std::size_t result_size) { return static_cast<int>(kReportAnswerHead + result_size); }

// The five version bytes (major, minor, kind, third, build) of the module's and the headset's
// version answers.
inline const std::uint8_t* module_version(const std::uint8_t* response) { return response + kReportAnswerResult; }
inline const std::uint8_t* headset_version(const std::uint8_t* answer) { return answer + kLongAnswerResult; }
inline bool check_passed(const std::uint8_t* response) { return response[kReportAnswerResult] != kCheckFailed; }

}  // namespace zr::mesh_report
