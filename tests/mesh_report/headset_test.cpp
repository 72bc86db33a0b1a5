// SPDX-License-Identifier: GPL-3.0-or-later
// The report-framing mesh headset beside its 0x3220 module, and discovery, which never reports a
// module as the headset.
#include "families/mesh_long/model/mesh_long_module.hpp"
#include "families/mesh_report/model/mesh_report_headset.hpp"
#include "support/mesh_fixture.hpp"

namespace zr::testing {
namespace {

using emu::mesh_event;
using emu::mesh_report_headset;

constexpr std::uint16_t kReportPid = 0x3213;

class report_headset_test : public mesh_test {};

// The report group's headset: the module is there from the start and is never woken; its
// bare apply counts only inside the headset's window, and it stays through the headset's
// restart.
TEST_F(report_headset_test, ModuleAppliesInsideTheWindowAndStaysThroughTheRestart) {
  auto headset = plug<mesh_report_headset>(kReportPid);
  bus.plug(headset->mesh);
  device_handle hs(open_product(kReportPid));
  device_handle module(open_product(emu::kMeshReportModuleId));
  ASSERT_TRUE(hs && module);
  EXPECT_EQ(long_exchange(hs.get(), long_command(0x50)), kErrUnsupportedCommand);

  const auto mesh_image = pattern(130, 12);
  ASSERT_EQ(send_block(module.get(), mesh_image), kOk);
  ASSERT_EQ(send_bare_apply(module.get()), kOk);  // outside the window: not taken
  EXPECT_EQ(headset->mesh->module_applies(), 0);
  EXPECT_EQ(headset->mesh->protocol_errors().back(), "module apply outside the headset's mesh apply");

  ASSERT_EQ(long_exchange(hs.get(), long_command(0x52)), kOk);
  ASSERT_EQ(send_bare_apply(module.get()), kOk);
  EXPECT_EQ(next_change(emu::kMeshReportModuleId, 10), 1);
  EXPECT_EQ(next_change(emu::kMeshReportModuleId, 20'000), headset->mesh->module_restart_ms);
  ASSERT_EQ(long_exchange(hs.get(), long_command(0x53)), kOk);
  EXPECT_EQ(headset->mesh_events(), (std::vector<mesh_event>{mesh_event::apply_begin, mesh_event::module_apply,
                                                             mesh_event::module_back, mesh_event::apply_end}));
  EXPECT_EQ(headset->mesh->firmware(), mesh_image);

  ASSERT_EQ(send_headset_image(hs.get(), 0, pattern(1500, 13)), kOk);
  ASSERT_EQ(send_headset_image(hs.get(), 1, pattern(300, 14)), kOk);
  ASSERT_EQ(long_exchange(hs.get(), long_command(0x08)), kOk);
  clock.advance(headset->restart_ms + 1);
  EXPECT_TRUE(present(emu::kMeshReportModuleId));
  EXPECT_TRUE(present(kReportPid));
  EXPECT_EQ(headset->last_result(), 1);
}

// Modules are companions: discovery reports the headset beside them, and nothing without one.
TEST_F(report_headset_test, DiscoveryNeverReportsAModule) {
  auto long_module = std::make_shared<emu::mesh_long_module>(kVendorId);
  auto report_module = std::make_shared<emu::mesh_report_module>(kVendorId);
  bus.plug(long_module);
  bus.plug(report_module);
  EXPECT_EQ(find_any_product(), 0);
  EXPECT_TRUE(present(emu::kMeshLongModuleId));
  EXPECT_TRUE(present(emu::kMeshReportModuleId));
  plug<mesh_report_headset>(kReportPid);
  EXPECT_EQ(find_any_product(), kReportPid);
}

}  // namespace
}  // namespace zr::testing
