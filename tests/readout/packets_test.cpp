// SPDX-License-Identifier: GPL-3.0-or-later
// The readout headsets' version answer byte by byte: the text from the first result byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "device/exchange.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "families/readout/model/text_version_headset.hpp"
#include "families/readout/packets.hpp"
#include "support/fixture.hpp"

namespace zr::testing {
namespace {

using readout_packets::text_version_answer;
using readout_wire = procedure_test;

// Asks an emulated headset for its version and checks the raw answer, in which the text begins at
// byte 3 and runs to the last byte. A 70-character text therefore comes back as its first 64. The
// leading '4' marks where the text starts, which a run of equal letters could not show.
TEST_F(readout_wire, TextVersionStartsAtTheFirstResultByteAndFillsTheAnswer) {
  auto d = plug<emu::text_version_headset>(0x4343);
  d->version_text = std::string(70, 'a');
  d->version_text[0] = '4';
  device_handle device(open_product(0x4343));
  ASSERT_TRUE(device);
  std::uint8_t answer[kLongAnswerSize] = {};
  ASSERT_EQ(send_simple_command(device.get(), COMMAND_GET_VERSION, 0, answer), kOk);
  EXPECT_EQ(answer[3], '4');
  EXPECT_EQ(answer[kLongAnswerSize - 1], 'a');
  EXPECT_EQ(text_version_answer::text(answer), d->version_text.substr(0, 64));
  // A short text still makes a full 64-byte reply.
  EXPECT_EQ(text_version_answer::reply("4.2").size(), 64U);
}

}  // namespace
}  // namespace zr::testing
