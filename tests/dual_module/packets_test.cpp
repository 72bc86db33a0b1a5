// SPDX-License-Identifier: GPL-3.0-or-later
// The dual-module answers byte by byte, as they travel: the model writes and the readers take
// each field at the same answer byte, and that byte is the one the modules use.
#include <gtest/gtest.h>

#include <cstdint>

#include "device/exchange.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "families/dual_module/packets.hpp"
#include "support/dual_fixture.hpp"

namespace zr::testing {
namespace {

struct variant_case {
  const char* name;
  std::uint8_t units;
  std::size_t variant_byte;  // in the long answer
  std::size_t other_byte;    // where the other count would put it
};

class variant_on_the_wire : public dual_test, public ::testing::WithParamInterface<variant_case> {};

TEST_P(variant_on_the_wire, StandsAfterTheCountWhereTheReaderTakesIt) {
  const variant_case& c = GetParam();
  auto h = headset(kHd01Family);
  h.secondary->variant = 0x10;
  h.secondary->variant_units = c.units;
  device_handle module(open_product(kHd01Secondary));
  ASSERT_TRUE(module);
  std::uint8_t answer[kLongAnswerSize] = {};
  ASSERT_EQ(send_simple_command(module.get(), COMMAND_READ_RECORD, 0x05, answer), kOk);
  EXPECT_EQ(answer[4], c.units);
  EXPECT_EQ(answer[c.variant_byte], 0x10);
  EXPECT_EQ(answer[c.other_byte], 0xEE);
  EXPECT_EQ(dual_packets::variant_record::variant(answer), 0x10);
}

INSTANTIATE_TEST_SUITE_P(Record05, variant_on_the_wire,
                         ::testing::Values(variant_case{"count_0", 0, 5, 6}, variant_case{"count_1", 1, 6, 5},
                                           variant_case{"count_2", 2, 6, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(dual_packets, FieldsAreTheResultBytesAfterTheStatus) {
  // 0x01, the command, the status, then the result bytes.
  const std::uint8_t answer[kLongAnswerSize] = {0x01, 0x0A, 0x00, 0x07, 0x21, 0x22, 0x23, 0x24, 0x25};
  EXPECT_EQ(dual_packets::apply_result_answer::result(answer), 0x07);
  EXPECT_EQ(dual_packets::version_answer::five(answer), answer + 3);
  EXPECT_EQ(dual_packets::address_answer::address(answer), answer + 3);
  EXPECT_EQ(dual_packets::address_answer::kSize, 6U);
  EXPECT_EQ(dual_packets::apply_result_answer::reply(0x07), std::vector<std::uint8_t>{0x07});
}

}  // namespace
}  // namespace zr::testing
