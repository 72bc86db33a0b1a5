// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The block-versioned headsets' packets, read and written here only: the procedure and the
// emulated headset both go through these names. Commands are report-framing reports
// {0x01, 60, code, parameter, ...}; an answer is gathered as {report ID, length, last command,
// status, result...}, and its expected length counts the result with the two bytes before it.
#include <cstddef>
#include <cstdint>

namespace zr::block_packets {

inline constexpr std::uint8_t COMMAND_CAMERA_ON = 0x20;
inline constexpr std::uint8_t COMMAND_CAMERA_REBOOT = 0x21;
inline constexpr std::uint8_t COMMAND_CAMERA_STATUS = 0x22;

// Command bytes.
inline constexpr std::size_t kCodeAt = 2;
inline constexpr std::size_t kParameterAt = 3;  // block type, record number or chunk length
inline constexpr std::size_t kChunkDataAt = 4;
// The end of a block: 0 and 2 before the block's CRC, low byte first.
inline constexpr std::size_t kEndCrcAt = 5;
inline constexpr std::uint8_t kEndMarker[2] = {0, 2};

inline std::uint8_t command_code(const std::uint8_t* report) { return report[kCodeAt]; }
inline std::uint8_t command_parameter(const std::uint8_t* report) { return report[kParameterAt]; }
inline std::size_t chunk_length(const std::uint8_t* report) { return report[kParameterAt]; }
inline const std::uint8_t* chunk_data(const std::uint8_t* report) { return report + kChunkDataAt; }
inline bool end_marker_ok(const std::uint8_t* report) {
  return report[kParameterAt] == kEndMarker[0] && report[kParameterAt + 1] == kEndMarker[1];
}
inline std::uint16_t end_crc(const std::uint8_t* report) {
  return static_cast<std::uint16_t>(report[kEndCrcAt] | (report[kEndCrcAt + 1] << 8));
}

// Result bytes of each answer.
inline constexpr std::size_t kVersionResult = 5;   // 0x01: major, minor, kind, third, build
inline constexpr std::size_t kAddressResult = 6;   // 0x02
inline constexpr std::size_t kRecordResult = 58;   // 0x03: the record's text, 0-terminated when shorter
inline constexpr std::size_t kChunkAckResult = 2;  // 0x06: the chunk's CRC, low byte first
inline constexpr std::size_t kFlagResult = 1;      // 0x0A's apply result, 0x22's camera state

// The value the caller puts in the answer's length byte before the exchange.
constexpr int expected_length(std::size_t result) { return static_cast<int>(result) + 2; }

inline constexpr std::uint8_t kModelNameRecord = 2;
// The camera's firmware: the block type in the commands and in the container's records.
inline constexpr std::int32_t kCameraBlockType = 2;
inline constexpr std::uint8_t kApplySucceeded = 1;
inline constexpr std::uint8_t kCameraOn = 1;
inline constexpr std::uint8_t kCameraOff = 0;

// The result inside a gathered answer.
inline constexpr std::size_t kResultAt = 4;
inline const std::uint8_t* result_of(const std::uint8_t* response) { return response + kResultAt; }
inline const std::uint8_t* version_of(const std::uint8_t* response) { return result_of(response); }
inline const std::uint8_t* address_of(const std::uint8_t* response) { return result_of(response); }
inline std::uint8_t flag_of(const std::uint8_t* response) { return result_of(response)[0]; }
// The record's text: at most one byte short of the field, which an unterminated text fills.
inline constexpr std::size_t kRecordTextMax = kRecordResult - 1;
inline const char* record_text_of(const std::uint8_t* response) {
  return reinterpret_cast<const char*>(result_of(response));
}

// The companion speaks the long framing: its version (0x01) and address (0x02) from answer byte 3.
inline constexpr std::size_t kCompanionResultAt = 3;
inline const std::uint8_t* companion_result_of(const std::uint8_t* answer) { return answer + kCompanionResultAt; }

}  // namespace zr::block_packets
