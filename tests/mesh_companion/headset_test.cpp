// SPDX-License-Identifier: GPL-3.0-or-later
// The mesh-companion headset beside its 0x3220 module.
#include "families/mesh_companion/model/mesh_companion_headset.hpp"
#include "support/mesh_fixture.hpp"

#include <algorithm>

namespace zr::testing {
namespace {

using emu::mesh_companion_headset;

constexpr std::uint16_t kCompanionPid = 0x3500;

class report_headset_test : public mesh_test {};

// The mesh-companion headset takes the Bluetooth image as the ZR-V2 headset does, and its
// module applies with nothing said to the headset.
TEST_F(report_headset_test, CompanionModuleAppliesWithoutTheHeadset) {
  auto headset = plug<mesh_companion_headset>(kCompanionPid);
  bus.plug(headset->companion);
  device_handle hs(open_product(kCompanionPid));
  device_handle module(open_product(emu::kMeshReportModuleId));
  ASSERT_TRUE(hs && module);
  ASSERT_EQ(send_block(module.get(), pattern(59, 15)), kOk);
  ASSERT_EQ(send_bare_apply(module.get()), kOk);
  EXPECT_EQ(headset->companion->module_applies(), 1);
  EXPECT_EQ(headset->commands_received(), 0);
  EXPECT_EQ(long_exchange(hs.get(), long_command(0x52)), kErrUnsupportedCommand);

  // The flagged transfer: the last chunk is 0x0E and the verify repeats it.
  const auto bt = pattern(1019 + 5, 16);
  ASSERT_EQ(long_exchange(hs.get(), long_command(0x05, {0})), kOk);
  auto first = long_command(0x06, {1019 >> 8, 1019 & 0xFF});
  std::copy_n(bt.begin(), 1019, first.begin() + 4);
  ASSERT_EQ(long_exchange(hs.get(), first), kOk);
  auto last = long_command(0x0E, {0, 5});
  std::copy_n(bt.begin() + 1019, 5, last.begin() + 4);
  ASSERT_EQ(long_exchange(hs.get(), last), kOk);
  last[1] = 0x07;
  ASSERT_EQ(long_exchange(hs.get(), last), kOk);
  EXPECT_EQ(headset->images().at(0), bt);
}

}  // namespace
}  // namespace zr::testing
