// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR-V2 family on the virtual clock: the waits after each apply, the mesh module's return
// and its bounded wait, the report ID the headset and the module take, and chunk answers lost
// after a busy answer.
#include <gtest/gtest.h>

#include <optional>

#include "device/result_codes.hpp"
#include "families/zr_v2/model/zr_v2_headset.hpp"
#include "families/zr_v2/zr_v2_update.hpp"
#include "procedures/transfers_v2.hpp"
#include "support/fixture.hpp"

namespace zr::testing {
namespace {

constexpr std::uint16_t kPlain = 0x3360;  // ZR2V2, no mesh module
constexpr std::uint16_t kMesh = 0x3150;
// The module is a device of its own on the bus, with its own product ID, so it is opened
// separately from the headset it belongs to.
constexpr std::uint16_t kModule = 0x3160;

// The virtual time at which the device first received a command with this code, or nothing if it
// never did. The empty result lets a test check that a command was not sent.
std::optional<std::int64_t> arrival(const emu::emulated_device& d, std::uint8_t code) {
  for (const emu::command_event& e : d.command_log())
    if (e.code == code) return e.at_ms;
  return std::nullopt;
}

class zr_v2_timing : public procedure_test {
 protected:
  std::shared_ptr<emu::zr_v2_headset> headset(std::uint16_t pid) {
    auto h = plug<emu::zr_v2_headset>(pid);
    h->version_after_update = {1, 3, 0, 0, 7};
    return h;
  }
  // The container always carries two images, for the plain product as well; only a mesh product
  // has a module for the second.
  int update(std::uint16_t pid) {
    const auto container = two_image_container(pid, bt, mesh_image);
    auto source = memory_source(container);
    return update_firmware_v2(pid, &source);
  }
  std::vector<std::uint8_t> bt = pattern(2500, 1);
  std::vector<std::uint8_t> mesh_image = pattern(300, 2);
};

// From the headset's apply to its result query: the 5 s wait, then one reconnect poll a second
// until the headset is back. A headset still on the bus has no result yet.
struct apply_wait_case {
  const char* name;
  // From the apply until the headset is on the bus again, including the time before it drops off.
  std::int64_t back_after_ms;
  std::int64_t result_after_ms;
  // Missed reconnect polls; the three dots of the message itself are not counted.
  int dots;
};

class zr_v2_apply_waits : public zr_v2_timing, public ::testing::WithParamInterface<apply_wait_case> {};

// Traced for "back_late": the headset returns at 7.5 s, so the polls at 5, 6 and 7 s miss, giving
// three dots, and the one at 8 s finds it and asks for the result. A headset back at 3 s is still
// asked only after the full 5 s.
TEST_P(zr_v2_apply_waits, AskTheResultWhenTheWaitAndTheReconnectSay) {
  const apply_wait_case c = GetParam();
  auto h = headset(kPlain);
  h->restart_drop_ms = 2'000;
  // The model counts the restart from the drop, so the 2 s before it are taken off: a return after
  // 7.5 s needs a restart of 5.5 s.
  h->restart_ms = c.back_after_ms - h->restart_drop_ms;
  ASSERT_EQ(update(kPlain), kOk);
  const auto apply = arrival(*h, ENTER_LOADER_MODE), result = arrival(*h, COMMAND_GET_DFU_RESULT);
  // Both commands must have arrived before the times are subtracted; reading an empty optional
  // would be undefined.
  ASSERT_TRUE(apply && result);
  EXPECT_EQ(*result - *apply, c.result_after_ms);
  EXPECT_NE(log_text().find("  Applying firmware..." + std::string(static_cast<std::size_t>(c.dots), '.') + "done\n"),
            std::string::npos);
  EXPECT_EQ(h->version.minor, 3);
}

INSTANTIATE_TEST_SUITE_P(returns, zr_v2_apply_waits,
                         ::testing::Values(apply_wait_case{"back_early", 3'000, 5'000, 0},
                                           apply_wait_case{"back_on_the_wait", 5'000, 5'000, 0},
                                           apply_wait_case{"back_late", 7'500, 8'000, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The mesh module: mesh mode ends 5 s after its apply plus the reconnect polls plus 1 s. A
// module back exactly at the end of the wait still needs most of that second to finish; mesh
// mode ended earlier loses its new image.
struct module_wait_case {
  const char* name;
  std::int64_t back_after_ms;
  // From the module's apply to the command that ends mesh mode on the headset, so the two times
  // come from the logs of two devices on one clock.
  std::int64_t off_after_ms;
  int dots;
};

class mesh_module_waits : public zr_v2_timing, public ::testing::WithParamInterface<module_wait_case> {};

// Traced for "back_late": the module returns at 6.5 s, the polls at 5 and 6 s miss, the one at 7 s
// finds it, and one more second puts the end of mesh mode at 8 s.
TEST_P(mesh_module_waits, EndMeshModeOnlyOnceTheModuleHasFinished) {
  const module_wait_case c = GetParam();
  auto h = headset(kMesh);
  h->mesh->module_drop_ms = 2'000;
  h->mesh->module_restart_ms = c.back_after_ms - 2'000;
  // Kept below the extra second. A module back at 5 s is finished at 5.8 s, just before mesh mode
  // ends at 6 s; without that second it would be cut off.
  h->mesh->module_settle_ms = 800;
  ASSERT_EQ(update(kMesh), kOk);
  const auto module_apply = arrival(*h->mesh, ENTER_LOADER_MODE), off = arrival(*h, COMMAND_MESH_MODE_OFF);
  ASSERT_TRUE(module_apply && off);
  EXPECT_EQ(*off - *module_apply, c.off_after_ms);
  EXPECT_EQ(h->mesh->firmware(), mesh_image);
  EXPECT_EQ(h->mesh->version.minor, 1);
  EXPECT_TRUE(h->mesh->protocol_errors().empty());
  EXPECT_NE(log_text().find("    Applying firmware..." + std::string(static_cast<std::size_t>(c.dots), '.') + "done\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(returns, mesh_module_waits,
                         ::testing::Values(module_wait_case{"back_early", 3'000, 6'000, 0},
                                           module_wait_case{"back_on_the_wait", 5'000, 6'000, 0},
                                           module_wait_case{"back_late", 6'500, 8'000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sends by hand the commands that the update sends, but leaves out the wait, to show that the
// emulated module really punishes an early end. Without this, the tests of the waits could pass
// for any timing.
TEST_F(zr_v2_timing, MeshModeEndedWhileTheModuleRestartsLosesItsImage) {
  auto h = headset(kMesh);
  bus.plug(h->mesh);
  device_handle module(open_product(kModule));
  ASSERT_TRUE(module);
  ASSERT_EQ(download_short_image(module.get(), mesh_image.data(), mesh_image.size()), kOk);
  // Byte 0 is the report ID and byte 1 the command; the rest is zero.
  std::uint8_t command[kShortCommandSize] = {0x01, ENTER_LOADER_MODE};
  std::uint8_t answer[kShortAnswerSize] = {};
  ASSERT_EQ(exchange_short_command(module.get(), command, answer), kOk);
  // One second after the module has dropped off, so it is in the middle of its restart.
  clock.advance(h->mesh->module_drop_ms + 1'000);
  std::uint8_t off[kLongCommandSize] = {0x01, COMMAND_MESH_MODE_OFF};
  std::uint8_t long_answer[kLongAnswerSize] = {};
  device_handle headset_handle(open_product(kMesh));
  ASSERT_EQ(exchange_long_command(headset_handle.get(), off, long_answer), kOk);
  // Far past the restart, so an image that was merely late would have shown up by now.
  clock.advance(60'000);
  EXPECT_TRUE(h->mesh->firmware().empty());
  EXPECT_EQ(h->mesh->protocol_errors().size(), 1u);
}

// The module is written before the headset, so giving up on it leaves the headset without an
// image. Mesh mode is not ended either, since that step comes after the module's return.
TEST_F(zr_v2_timing, ModuleThatNeverComesBackIsGivenUpAfterTheReconnectBound) {
  auto h = headset(kMesh);
  h->mesh->headset_faults().never_returns = true;
  EXPECT_EQ(update(kMesh), kErrDeviceNotFound);
  const std::string log = log_text();
  EXPECT_NE(log.find("    Applying firmware..." + std::string(115, '.')), std::string::npos);
  EXPECT_EQ(log.find("    Applying firmware..." + std::string(116, '.')), std::string::npos);
  EXPECT_FALSE(arrival(*h, COMMAND_MESH_MODE_OFF));
  EXPECT_FALSE(h->has_image(0));
  EXPECT_EQ(bus.open_handles(), 0);
}

// A busy chunk answer whose re-read brings nothing leaves the preset status: the chunk failed.
struct lost_answer_case {
  const char* name;
  bool mesh;
};

class lost_chunk_answers : public zr_v2_timing, public ::testing::WithParamInterface<lost_answer_case> {};

TEST_P(lost_chunk_answers, AfterBusyAreAnUnspecifiedError) {
  auto h = headset(kMesh);
  // Both devices share this base, so the fault and the command count are reached in the same way
  // for either framing.
  std::shared_ptr<emu::headset_model> device = h;
  if (GetParam().mesh) {
    bus.plug(h->mesh);
    device = h->mesh;
  }
  device->faults().busy_then_gone_at_command = 2;  // the first chunk, after the start
  device_handle handle(open_product(device->product_id()));
  ASSERT_TRUE(handle);
  const auto image = pattern(3000, 4);
  // The module takes the short framing and the headset the flagged one.
  const int r = GetParam().mesh ? download_short_image(handle.get(), image.data(), image.size())
                                : download_flagged_image(handle.get(), image.data(), image.size());
  EXPECT_EQ(r, kErrUnspecified);
  // The start and one chunk: the chunk is not sent again and no later one follows.
  EXPECT_EQ(device->commands_received(), 2);
  EXPECT_EQ(log_text().find("Downloading complete"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(framings, lost_chunk_answers,
                         ::testing::Values(lost_answer_case{"flagged", false}, lost_answer_case{"short", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both take output report 1 only: any other byte 0 is refused, whatever the command.
struct report_id_case {
  const char* name;
  bool mesh;
  std::uint8_t report_id;
  int expected;
};

class zr_v2_report_ids : public zr_v2_timing, public ::testing::WithParamInterface<report_id_case> {};

TEST_P(zr_v2_report_ids, OnlyReportOneIsTaken) {
  const report_id_case c = GetParam();
  auto h = headset(kMesh);
  bus.plug(h->mesh);
  // The cast gives both branches a common type, which the conditional needs to yield a reference.
  emu::headset_model& device = c.mesh ? static_cast<emu::headset_model&>(*h->mesh) : *h;
  device_handle handle(open_product(device.product_id()));
  // Sized for the long framing and used for the short one as well.
  std::uint8_t command[kLongCommandSize] = {c.report_id, COMMAND_GET_VERSION};
  std::uint8_t answer[kLongAnswerSize] = {};
  EXPECT_EQ(c.mesh ? exchange_short_command(handle.get(), command, answer)
                   : exchange_long_command(handle.get(), command, answer),
            c.expected);
  // A refused report is also noted by the device, exactly once, so the error is known to come from
  // its own check and not from the transport.
  EXPECT_EQ(device.protocol_errors().size(), c.expected == kOk ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(devices, zr_v2_report_ids,
                         ::testing::Values(report_id_case{"headset_1", false, 1, kOk},
                                           report_id_case{"headset_0", false, 0, kErrUnsupportedCommand},
                                           report_id_case{"headset_2", false, 2, kErrUnsupportedCommand},
                                           report_id_case{"module_1", true, 1, kOk},
                                           report_id_case{"module_0", true, 0, kErrUnsupportedCommand},
                                           report_id_case{"module_2", true, 2, kErrUnsupportedCommand}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zr::testing
