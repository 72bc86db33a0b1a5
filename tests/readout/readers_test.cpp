// SPDX-License-Identifier: GPL-3.0-or-later
// The readout-only table's version reader (hd_42/hd_43) against an emulated device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/result_codes.hpp"
#include "families/readout/model/text_version_headset.hpp"
#include "families/readout/text_version.hpp"
#include "support/fixture.hpp"

namespace zr::testing {
namespace {

// hd_42/hd_43: "v" and the device's own text.
struct text_case {
  // Becomes part of the generated test's name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  std::string device_text;
  // The size told to the reader, terminator included: with 6, "1.0.3-beta" comes back as "v1.0.",
  // five characters and the null.
  int size;
  std::string expected;
};

class text_versions : public procedure_test, public ::testing::WithParamInterface<text_case> {};

TEST_P(text_versions, AreTheDevicesTextAfterAV) {
  const text_case& c = GetParam();
  auto d = plug<emu::text_version_headset>(0x4343);
  d->version_text = c.device_text;
  char buf[300];
  // The filler makes a stray write visible. The longest expected text is 65 characters, so the
  // byte checked after its terminator, at index 66, is still inside the array.
  std::memset(buf, 'x', sizeof buf);
  ASSERT_EQ(read_text_version(0x4343, buf, c.size), kOk);
  EXPECT_EQ(std::string(buf), c.expected);
  EXPECT_EQ(buf[c.expected.size() + 1], 'x');  // nothing written past the terminator
  EXPECT_EQ(bus.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Hd42, text_versions,
    ::testing::Values(text_case{"short", "1.0.3", 256, "v1.0.3"},
                      text_case{"fills_the_answer", std::string(64, '7'), 256, "v" + std::string(64, '7')},
                      text_case{"cut_to_the_buffer", "1.0.3-beta", 6, "v1.0."}, text_case{"empty", "", 256, "v"}),
    [](const auto& info) { return std::string(info.param.name); });

using text_readers = procedure_test;

TEST_F(text_readers, FailuresLeaveTheBufferAlone) {
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(read_text_version(0x4343, buf, sizeof buf), kErrDeviceNotFound);
  // Plugged in only now, so the call above meets an empty bus and the next one fails later, at the
  // refused command.
  auto d = plug<emu::text_version_headset>(0x4343);
  d->headset_faults().refuse_command = 0x01;
  EXPECT_EQ(read_text_version(0x4343, buf, sizeof buf), kErrUnsupportedCommand);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(bus.open_handles(), 0);
}

}  // namespace
}  // namespace zr::testing
