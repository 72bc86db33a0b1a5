// SPDX-License-Identifier: GPL-3.0-or-later
// The long-framing mesh headset: waking 0x3120 and its delay, the mesh apply window against
// the module's apply, the headset's apply with its restart and result, whether the module goes
// with it, and the stale answers a flush discards.
#include "families/mesh_long/model/mesh_long_headset.hpp"
#include "support/mesh_fixture.hpp"

#include <string>

namespace zr::testing {
namespace {

using emu::mesh_event;
using emu::mesh_long_headset;

constexpr std::uint16_t kLongPid = 0x3210;

class long_headset_test : public mesh_test {
 protected:
  void SetUp() override {
    headset = plug<mesh_long_headset>(kLongPid);
    headset->version = {3, 1, 0, 0, 2};
    headset->version_after_update = {3, 2, 0, 0, 5};
    handle = device_handle(open_product(kLongPid));
    ASSERT_TRUE(handle);
  }
  hid_handle h() const { return handle.get(); }

  // Wakes the module and opens it once it is there.
  device_handle woken_module() {
    EXPECT_EQ(long_exchange(h(), long_command(0x50)), kOk);
    clock.advance(headset->mesh_appear_ms);
    return device_handle(open_product(emu::kMeshLongModuleId));
  }

  std::shared_ptr<mesh_long_headset> headset;
  device_handle handle;
};

TEST_F(long_headset_test, WakeShowsTheModuleAfterItsDelay) {
  EXPECT_FALSE(present(emu::kMeshLongModuleId));
  ASSERT_EQ(long_exchange(h(), long_command(0x50)), kOk);
  EXPECT_EQ(next_change(emu::kMeshLongModuleId, 10'000), headset->mesh_appear_ms);
  // Waking it again leaves it where it is.
  ASSERT_EQ(long_exchange(h(), long_command(0x50)), kOk);
  EXPECT_EQ(next_change(emu::kMeshLongModuleId, 10'000), -1);
  EXPECT_EQ(headset->wakes(), 2);
}

TEST_F(long_headset_test, ModuleThatNeverAppearsIsNeverShown) {
  headset->mesh_never_appears = true;
  ASSERT_EQ(long_exchange(h(), long_command(0x50)), kOk);
  clock.advance(200'000);
  EXPECT_FALSE(present(emu::kMeshLongModuleId));
}

TEST_F(long_headset_test, ModuleShownBeforeIsThereWithoutAWake) {
  headset->show_mesh_now();
  EXPECT_TRUE(present(emu::kMeshLongModuleId));
  EXPECT_EQ(headset->wakes(), 0);
}

TEST_F(long_headset_test, BothImagesAndNoThird) {
  const auto bt = pattern(2100, 1), prompts = pattern(1019, 2);
  ASSERT_EQ(send_headset_image(h(), 0, bt), kOk);
  ASSERT_EQ(send_headset_image(h(), 1, prompts), kOk);
  EXPECT_EQ(headset->images().at(0), bt);
  EXPECT_EQ(headset->images().at(1), prompts);
  EXPECT_EQ(long_exchange(h(), long_command(0x05, {2})), kErrUnsupportedCommand);
  EXPECT_EQ(headset->protocol_errors().back(), "image start with byte 2 = 2");
}

// The module applies only between the headset's 0x52 and 0x53.
struct order_case {
  const char* name;
  const char* steps;    // b: 0x52 to the headset, m: 0x08 to the module, e: 0x53 to the headset
  const char* results;  // per step: 0 ok, 2 refused
  std::vector<mesh_event> events;
  int module_applies;
};

class long_headset_order : public long_headset_test, public ::testing::WithParamInterface<order_case> {};

TEST_P(long_headset_order, ModuleAppliesOnlyInsideTheWindow) {
  const order_case c = GetParam();
  device_handle module = woken_module();
  ASSERT_TRUE(module);
  ASSERT_EQ(send_mesh_image(module.get(), 0, pattern(70, 3)), kOk);
  for (std::size_t i = 0; c.steps[i]; ++i) {
    SCOPED_TRACE(i);
    const char s = c.steps[i];
    const int r = s == 'm' ? long_exchange(module.get(), long_command(0x08))
                           : long_exchange(h(), long_command(s == 'b' ? 0x52 : 0x53));
    EXPECT_EQ(r, c.results[i] == '0' ? kOk : kErrUnsupportedCommand);
  }
  EXPECT_EQ(headset->mesh_events(), c.events);
  EXPECT_EQ(headset->mesh->module_applies(), c.module_applies);
  // An applied module is back after its restart, behind the end.
  clock.advance(headset->mesh->module_restart_ms + 1);
  EXPECT_TRUE(present(emu::kMeshLongModuleId));
  EXPECT_EQ(headset->mesh_events().size(), c.events.size() + static_cast<std::size_t>(c.module_applies));
  if (c.module_applies) {
    EXPECT_EQ(headset->mesh_events().back(), mesh_event::module_back);
  }
}

INSTANTIATE_TEST_SUITE_P(
    orders, long_headset_order,
    ::testing::Values(order_case{"begin_apply_end",
                                 "bme",
                                 "000",
                                 {mesh_event::apply_begin, mesh_event::module_apply, mesh_event::apply_end},
                                 1},
                      order_case{
                          "apply_before_begin", "mbe", "200", {mesh_event::apply_begin, mesh_event::apply_end}, 0},
                      order_case{"end_without_begin", "e", "2", {}, 0},
                      order_case{"apply_after_end", "bem", "002", {mesh_event::apply_begin, mesh_event::apply_end}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(long_headset_test, ApplyRestartsTheHeadsetWithItsNewVersionAndResult) {
  ASSERT_EQ(long_exchange(h(), long_command(0x08)), kErrUnsupportedCommand);  // no image yet
  ASSERT_EQ(send_headset_image(h(), 0, pattern(500, 4)), kOk);
  ASSERT_EQ(long_exchange(h(), long_command(0x08)), kOk);
  EXPECT_EQ(next_change(kLongPid, 10), 1);
  EXPECT_EQ(long_exchange(h(), long_command(0x0A)), kErrWrite);
  EXPECT_EQ(next_change(kLongPid, 60'000), headset->restart_ms);
  device_handle again(open_product(kLongPid));
  long_answer a{};
  ASSERT_EQ(long_exchange(again.get(), long_command(0x0A), &a), kOk);
  EXPECT_EQ(a[3], 1);
  EXPECT_EQ(version_text(again.get()), "v3.2build5");
  EXPECT_EQ(headset->applies(), 1);
}

TEST_F(long_headset_test, RestartClosesAnOpenApplyWindow) {
  ASSERT_EQ(send_headset_image(h(), 0, pattern(10, 17)), kOk);
  ASSERT_EQ(long_exchange(h(), long_command(0x52)), kOk);
  ASSERT_EQ(long_exchange(h(), long_command(0x08)), kOk);
  EXPECT_TRUE(headset->mesh_apply_open());
  clock.advance(headset->restart_ms + 1);
  device_handle again(open_product(kLongPid));
  EXPECT_FALSE(headset->mesh_apply_open());
  EXPECT_EQ(long_exchange(again.get(), long_command(0x53)), kErrUnsupportedCommand);
}

TEST_F(long_headset_test, FailedApplyKeepsTheOldVersion) {
  headset->apply_result = 0;
  ASSERT_EQ(send_headset_image(h(), 0, pattern(10, 5)), kOk);
  ASSERT_EQ(long_exchange(h(), long_command(0x08)), kOk);
  clock.advance(headset->restart_ms + 1);
  device_handle again(open_product(kLongPid));
  long_answer a{};
  ASSERT_EQ(long_exchange(again.get(), long_command(0x0A), &a), kOk);
  EXPECT_EQ(a[3], 0);
  EXPECT_EQ(version_text(again.get()), "v3.1build2");
}

// Whether the module leaves with the restarting headset: when it does, it is back only after
// a new wake; when it does not, it stays through the restart.
TEST_F(long_headset_test, ModuleGoesWithTheHeadsetOnlyWhenTheModelSaysSo) {
  for (bool drops : {true, false}) {
    SCOPED_TRACE(drops);
    headset->module_drops_with_headset = drops;
    device_handle module = woken_module();
    ASSERT_TRUE(module);
    ASSERT_EQ(send_headset_image(handle.get(), 0, pattern(10, 6)), kOk);
    ASSERT_EQ(long_exchange(handle.get(), long_command(0x08)), kOk);
    clock.advance(headset->restart_ms + 1);
    EXPECT_EQ(present(emu::kMeshLongModuleId), !drops);
    EXPECT_EQ(long_exchange(module.get(), long_command(0x01)) == kOk, !drops);
    handle = device_handle(open_product(kLongPid));
    ASSERT_TRUE(handle);
    if (drops) {
      ASSERT_EQ(long_exchange(handle.get(), long_command(0x50)), kOk);
      EXPECT_EQ(next_change(emu::kMeshLongModuleId, 10'000), headset->mesh_appear_ms);
    }
  }
}

// A module restarting when its headset restarts and takes it along stays away until woken;
// woken while restarting, it comes back when its restart ends.
TEST_F(long_headset_test, RestartingModuleReturnsOnlyWhenShown) {
  device_handle module = woken_module();
  ASSERT_EQ(send_mesh_image(module.get(), 0, pattern(30, 7)), kOk);
  ASSERT_EQ(long_exchange(h(), long_command(0x52)), kOk);
  ASSERT_EQ(long_exchange(module.get(), long_command(0x08)), kOk);
  ASSERT_EQ(long_exchange(h(), long_command(0x53)), kOk);
  ASSERT_EQ(send_headset_image(h(), 0, pattern(10, 8)), kOk);
  ASSERT_EQ(long_exchange(h(), long_command(0x08)), kOk);
  clock.advance(headset->restart_ms + 1);
  EXPECT_FALSE(present(emu::kMeshLongModuleId));
  EXPECT_FALSE(headset->mesh->restarting());

  // Woken during a second module restart: back when that restart ends.
  handle = device_handle(open_product(kLongPid));
  module = woken_module();
  ASSERT_TRUE(module);
  EXPECT_EQ(version_text(module.get()), "v1.5build4");
  ASSERT_EQ(send_mesh_image(module.get(), 0, pattern(30, 9)), kOk);
  ASSERT_EQ(long_exchange(h(), long_command(0x52)), kOk);
  ASSERT_EQ(long_exchange(module.get(), long_command(0x08)), kOk);
  clock.advance(10);
  ASSERT_EQ(long_exchange(h(), long_command(0x50)), kOk);
  EXPECT_EQ(next_change(emu::kMeshLongModuleId, 20'000), headset->mesh->module_restart_ms - 9);
}

// Stale answers queued 300 ms after the connection, with answers that take 400 ms: a host that
// waits 500 ms and discards the queue reads the version; one that discards at once, or not at
// all, takes a stale answer for it.
struct stale_case {
  std::int64_t settle_ms;
  bool flush;
  const char* version;
};

class long_headset_stale : public long_headset_test, public ::testing::WithParamInterface<stale_case> {};

TEST_P(long_headset_stale, FlushAfterTheSettlingPauseDiscardsThem) {
  const stale_case c = GetParam();
  headset->faults().every_answer_delay_ms = 400;
  headset->queue_stale_answers(2, 300);
  clock.advance(c.settle_ms);
  if (c.flush) current_hid().flush_input(h());
  EXPECT_EQ(version_text(h()), c.version);
}

INSTANTIATE_TEST_SUITE_P(settling, long_headset_stale,
                         ::testing::Values(stale_case{500, true, "v3.1build2"}, stale_case{0, true, "v0.0build0"},
                                           stale_case{500, false, "v0.0build0"}));

TEST_F(long_headset_test, StaleAnswersFollowEveryReturnWhenAsked) {
  headset->stale_answers_after_restart = 1;
  ASSERT_EQ(send_headset_image(h(), 0, pattern(10, 10)), kOk);
  ASSERT_EQ(long_exchange(h(), long_command(0x08)), kOk);
  clock.advance(headset->restart_ms + 1);
  device_handle again(open_product(kLongPid));
  clock.advance(headset->stale_answers_after_ms);
  EXPECT_EQ(version_text(again.get()), "v0.0build0");
  EXPECT_EQ(version_text(again.get()), "v3.2build5");
}

TEST_F(long_headset_test, NeverReturningHeadsetStaysAway) {
  headset->headset_faults().never_returns = true;
  ASSERT_EQ(send_headset_image(h(), 0, pattern(10, 11)), kOk);
  ASSERT_EQ(long_exchange(h(), long_command(0x08)), kOk);
  clock.advance(600'000);
  EXPECT_FALSE(present(kLongPid));
}

}  // namespace
}  // namespace zr::testing
