// SPDX-License-Identifier: GPL-3.0-or-later
// hd_41 on the virtual clock: the 5 s wait and the reconnect polls after each apply, the bound
// on a headset that never comes back, the comparison on the reconnected handle, and slot 3's
// mesh-mode wait on products with and without a mesh module.
#include <gtest/gtest.h>

#include "catalogue/registry.hpp"
#include "device/result_codes.hpp"
#include "families/zr_v2/zr_v2_update.hpp"
#include "support/vp_fixture.hpp"

namespace zr::testing {
namespace {

// From each apply to its result query: the 5 s wait, then one poll a second until the headset
// is back. A headset still on the bus after its apply has no result yet.
struct apply_wait_case {
  const char* name;
  std::int64_t back_after_ms;
  std::int64_t result_after_ms;
  int dots;
};

class vp_apply_waits : public vp_test, public ::testing::WithParamInterface<apply_wait_case> {};

TEST_P(vp_apply_waits, AskTheResultWhenTheWaitAndTheReconnectSay) {
  const apply_wait_case c = GetParam();
  auto h = headset(kPid, {1, 2, 3}, {1, 2, 4});
  h->restart_ms = c.back_after_ms - h->restart_drop_ms;
  ASSERT_EQ(update(kPid, vp_container(kPid, bt, prompts, {1, 2, 4})), kOk) << log_text();
  for (int cycle : {1, 2}) {
    SCOPED_TRACE(cycle);
    const auto apply = nth_arrival(*h, ENTER_LOADER_MODE, cycle),
               result = nth_arrival(*h, COMMAND_GET_DFU_RESULT, cycle);
    ASSERT_TRUE(apply && result);
    EXPECT_EQ(*result - *apply, c.result_after_ms);
  }
  const std::string wait = "  Applying firmware..." + std::string(static_cast<std::size_t>(c.dots), '.') + "done\n";
  EXPECT_EQ(count_of(log_text(), wait), 2) << log_text();
  EXPECT_EQ(h->installed().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(returns, vp_apply_waits,
                         ::testing::Values(apply_wait_case{"back_early", 3'000, 5'000, 0},
                                           apply_wait_case{"back_on_the_wait", 5'000, 5'000, 0},
                                           apply_wait_case{"back_late", 7'500, 8'000, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The version query goes to the headset as it came back, at once after its result.
TEST_F(vp_test, ComparisonFollowsTheFirstResultOnTheNewConnection) {
  auto h = headset(kPid, {1, 2, 3}, {1, 2, 4});
  ASSERT_EQ(update(kPid, vp_container(kPid, bt, prompts, {1, 2, 4})), kOk);
  const auto result = nth_arrival(*h, COMMAND_GET_DFU_RESULT), query = nth_arrival(*h, COMMAND_GET_VERSION);
  const auto second_start = nth_arrival(*h, COMMAND_START_DOWNLOAD, 2);
  ASSERT_TRUE(result && query && second_start);
  EXPECT_EQ(*query, *result);
  EXPECT_EQ(*second_start, *query);
  EXPECT_EQ(arrivals(*h, COMMAND_GET_VERSION), 1);
}

// A headset that stays away after either apply is given up after 115 polls a second apart.
class vp_never_back : public vp_test, public ::testing::WithParamInterface<int> {};

TEST_P(vp_never_back, IsGivenUpAtTheReconnectBound) {
  const int cycle = GetParam();
  auto h = headset(kPid, {1, 2, 3}, {1, 2, 4});
  h->cycle_faults[cycle].never_back = true;
  EXPECT_EQ(update(kPid, vp_container(kPid, bt, prompts, {1, 2, 4})), kErrDeviceNotFound);
  const auto apply = nth_arrival(*h, ENTER_LOADER_MODE, cycle);
  ASSERT_TRUE(apply);
  EXPECT_EQ(clock.now_ms() - *apply, 5'000 + 115 * 1'000);
  const std::string log = log_text();
  EXPECT_TRUE(log.ends_with("  Applying firmware..." + std::string(115, '.'))) << log;
  EXPECT_EQ(count_of(log, "  Applying firmware..."), cycle);
  EXPECT_EQ(static_cast<int>(h->installed().size()), cycle - 1);
  EXPECT_EQ(bus.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(cycles, vp_never_back, ::testing::Values(1, 2));

// Slot 3 switches mesh mode on, waits 2 s and polls for the module ten times, 500 ms apart.
TEST_F(vp_test, ModuleVersionWithoutAMeshModuleTakesSixAndAHalfSeconds) {
  auto h = headset(kPid, {1, 2, 3}, {1, 2, 4});
  const device_handler* table = handler_for_key("hd_41");
  ASSERT_NE(table->read_module_version, nullptr);
  char buf[kTextSlotBufferSize] = "untouched";
  const std::int64_t start = clock.now_ms();
  EXPECT_EQ(table->read_module_version(kPid, buf, sizeof buf), kErrDeviceNotFound);
  EXPECT_EQ(clock.now_ms() - start, 2'000 + 9 * 500);
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(bus.open_handles(), 0);
  EXPECT_EQ(arrivals(*h, COMMAND_MESH_MODE_ON), 1);
  EXPECT_EQ(arrivals(*h, COMMAND_MESH_MODE_OFF), 0);  // not after a failure
  // The headset without a module takes its images afterwards.
  EXPECT_EQ(update(kPid, vp_container(kPid, bt, prompts, {1, 2, 4})), kOk) << log_text();
  EXPECT_EQ(h->installed().size(), 2u);
}

TEST_F(vp_test, ModuleVersionOfAMeshProductComesFromItsModule) {
  constexpr std::uint16_t kMesh = 0x6510;
  auto h = headset(kMesh);
  ASSERT_NE(h->mesh, nullptr);
  h->mesh->version = {5, 6, 7, 8, 9};
  char buf[kTextSlotBufferSize];
  ASSERT_EQ(handler_for_key("hd_41")->read_module_version(kMesh, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "v5.6.7build8");
  EXPECT_FALSE(h->mesh_mode());
  EXPECT_EQ(bus.open_handles(), 0);
}

// The readers of slots 1, 2 and 4 take the firmware version and the address of the same answers.
TEST_F(vp_test, VersionAndAddressSlotsReadTheHeadset) {
  auto h = headset();
  h->version = {2, 1, 2, 3, 4};
  char buf[kTextSlotBufferSize];
  const device_handler* table = handler_for_key("hd_41");
  ASSERT_EQ(table->read_version(kPid, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "v2.1.3build4");
  ASSERT_EQ(table->read_bt_version(kPid, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "v2.1.3build4");
  ASSERT_EQ(table->read_bt_address(kPid, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "001A7DDA7113");
}

}  // namespace
}  // namespace zr::testing
