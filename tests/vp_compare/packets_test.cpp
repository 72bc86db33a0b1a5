// SPDX-License-Identifier: GPL-3.0-or-later
// The version answer of hd_41 byte by byte: the firmware's five bytes, then the voice prompts'
// three, as the model sends them and the update reads them.
#include <gtest/gtest.h>

#include <cstdint>

#include "device/exchange.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "families/vp_compare/packets.hpp"
#include "support/vp_fixture.hpp"

namespace zr::testing {
namespace {

TEST_F(vp_test, VersionAnswerCarriesTheVoicePromptsAfterTheFirmware) {
  auto h = headset(kPid, {7, 8, 9});
  device_handle headset_handle(open_product(kPid));
  ASSERT_TRUE(headset_handle);
  std::uint8_t answer[kLongAnswerSize] = {};
  ASSERT_EQ(send_simple_command(headset_handle.get(), COMMAND_GET_VERSION, 0, answer), kOk);
  const std::uint8_t expected[] = {kOld.major, kOld.minor, kOld.kind, kOld.third, kOld.build, 7, 8, 9, 0};
  for (std::size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(answer[3 + i], expected[i]) << "result byte " << i;
  EXPECT_EQ(vp_packets::version_answer::voice_prompts(answer), (vp_packets::vp_version{7, 8, 9}));
}

}  // namespace
}  // namespace zr::testing
