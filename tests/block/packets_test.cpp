// SPDX-License-Identifier: GPL-3.0-or-later
// The block family's packet names against the bytes on the wire. The procedure and the emulated
// headset share these names, so a wrong offset would pass every emulated update: only literal
// bytes show it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "families/block/packets.hpp"

namespace zr::testing {
namespace {

using namespace block_packets;
using report = std::array<std::uint8_t, 62>;

TEST(block_packets, CommandBytesAreReadWhereTheHostPutsThem) {
  // Start of a typed block: {0x01, 60, 0x05, block type}.
  const report start{0x01, 60, 0x05, 7};
  EXPECT_EQ(command_code(start.data()), 0x05);
  EXPECT_EQ(command_parameter(start.data()), 7);

  // A chunk: its length at byte 3, its bytes from byte 4.
  const report chunk{0x01, 60, 0x06, 3, 0xA1, 0xA2, 0xA3};
  EXPECT_EQ(chunk_length(chunk.data()), 3U);
  EXPECT_EQ(chunk_data(chunk.data()), chunk.data() + 4);
}

TEST(block_packets, EndOfBlockNeedsZeroAndTwoBeforeItsCrc) {
  struct end_case {
    std::uint8_t third, fourth;
    bool taken;
  };
  for (const end_case c : {end_case{0, 2, true}, end_case{1, 2, false}, end_case{0, 1, false}, end_case{2, 0, false}}) {
    const report end{0x01, 60, 0x5B, c.third, c.fourth, 0x34, 0x12};
    EXPECT_EQ(end_marker_ok(end.data()), c.taken) << int{c.third} << ", " << int{c.fourth};
    EXPECT_EQ(end_crc(end.data()), 0x1234);  // low byte first
  }
}

TEST(block_packets, ExpectedLengthsCountLastCommandStatusAndResult) {
  struct length_case {
    const char* command;
    std::size_t result;
    int expected;
  };
  for (const length_case c : {length_case{"version", kVersionResult, 7}, length_case{"address", kAddressResult, 8},
                              length_case{"record", kRecordResult, 60}, length_case{"chunk", kChunkAckResult, 4},
                              length_case{"flag", kFlagResult, 3}, length_case{"none", 0, 2}})
    EXPECT_EQ(expected_length(c.result), c.expected) << c.command;
}

TEST(block_packets, ResultsAreReadAfterTheFourFramingBytes) {
  // {report ID 2, length, last command, status, result...}
  report version{2, 7, 0x01, 0, 3, 1, 2, 4, 5};
  EXPECT_EQ(version_of(version.data()), version.data() + 4);
  EXPECT_EQ(address_of(version.data()), version.data() + 4);
  EXPECT_EQ(flag_of(version.data()), 3);

  // The record's text fills at most 57 of its 58 bytes before the end of the answer.
  report record{2, 60, 0x03, 0};
  for (std::size_t i = 4; i < record.size(); ++i) record[i] = 'N';
  EXPECT_EQ(std::string(record_text_of(record.data()), kRecordTextMax), std::string(57, 'N'));
  EXPECT_EQ(kRecordTextMax + 4 + 1, record.size());

  // The companion's long-framing answer carries its result from byte 3.
  const std::array<std::uint8_t, 8> answer{0, 0x01, 0, 9, 8, 7};
  EXPECT_EQ(companion_result_of(answer.data())[0], 9);
}

}  // namespace
}  // namespace zr::testing
