// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed waits and answer timeouts of the block-versioned members on the virtual clock, seen
// as the headset sees them: when each command arrives, and which answers still count.
#include <gtest/gtest.h>

#include <optional>

#include "block_fixture.hpp"
#include "device/exchange.hpp"
#include "device/result_codes.hpp"
#include "families/block/camera.hpp"

namespace zr::testing {
namespace {

constexpr std::uint16_t kPid = 0x4530;

// When the nth command with this code arrived; nullopt when it never did.
std::optional<std::int64_t> arrival(const emu::emulated_device& d, std::uint8_t code, int nth = 0) {
  for (const emu::command_event& e : d.command_log())
    if (e.code == code && nth-- == 0) return e.at_ms;
  return std::nullopt;
}

int count_code(const emu::emulated_device& d, std::uint8_t code) {
  int n = 0;
  for (const emu::command_event& e : d.command_log()) n += e.code == code;
  return n;
}

std::vector<std::uint8_t> one_block() { return block_container(kPid, {typed_block(0, false, {}, pattern(100, 1))}); }

// The answer of one command is late by `delay`; the deadline is the timeout itself (the last
// poll), so an answer due then still counts and one 5 ms later does not.
struct latency_case {
  const char* name;
  update_fn update;
  bool camera_block;
  std::uint8_t code;
  std::int64_t delay_ms;
  int expected;
};

class block_answer_timeouts : public block_test, public ::testing::WithParamInterface<latency_case> {};

TEST_P(block_answer_timeouts, CountAnAnswerDueByTheTimeoutAndNoLater) {
  const latency_case c = GetParam();
  auto h = headset(kPid);
  h->start_answer_ms = 0;
  h->done_answer_ms = 0;
  h->faults().answer_delay_ms[c.code] = c.delay_ms;
  const auto container = c.camera_block
                             ? block_container(kPid, {typed_block(2, false, {}, pattern(300, 2))})
                             : block_container(kPid, {typed_block(0, true, {9, 0, 2, 0, 0}, pattern(100, 1))});
  EXPECT_EQ(update(c.update, kPid, container), c.expected);
  EXPECT_EQ(bus.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    commands, block_answer_timeouts,
    ::testing::Values(
        latency_case{"start_10000", update_firmware_hd36, false, COMMAND_START_DOWNLOAD, 10'000, kOk},
        latency_case{"start_10005", update_firmware_hd36, false, COMMAND_START_DOWNLOAD, 10'005, kErrRead},
        latency_case{"done_1000", update_firmware_hd36, false, COMMAND_DOWNLOAD_DONE, 1'000, kOk},
        latency_case{"done_1005", update_firmware_hd36, false, COMMAND_DOWNLOAD_DONE, 1'005, kErrRead},
        latency_case{"chunk_1000", update_firmware_hd36, false, COMMAND_DOWNLOAD_DATA, 1'000, kOk},
        latency_case{"chunk_1001", update_firmware_hd36, false, COMMAND_DOWNLOAD_DATA, 1'001, kErrRead},
        latency_case{"version_500", update_firmware_hd36, false, COMMAND_GET_VERSION, 500, kOk},
        latency_case{"version_505", update_firmware_hd36, false, COMMAND_GET_VERSION, 505, kErrRead},
        latency_case{"apply_500", update_firmware_hd36, false, ENTER_LOADER_MODE, 500, kOk},
        latency_case{"apply_505", update_firmware_hd36, false, ENTER_LOADER_MODE, 505, kErrRead},
        latency_case{"result_500", update_firmware_hd36, false, COMMAND_GET_DFU_RESULT, 500, kOk},
        latency_case{"result_505", update_firmware_hd36, false, COMMAND_GET_DFU_RESULT, 505, kErrRead},
        latency_case{"camera_status_500", update_firmware_hd37, true, COMMAND_CAMERA_STATUS, 500, kOk},
        latency_case{"camera_status_505", update_firmware_hd37, true, COMMAND_CAMERA_STATUS, 505, kErrRead},
        latency_case{"camera_on_500", update_firmware_hd37, true, COMMAND_CAMERA_ON, 500, kOk},
        latency_case{"camera_on_505", update_firmware_hd37, true, COMMAND_CAMERA_ON, 505, kErrRead},
        latency_case{"camera_reboot_500", update_firmware_hd39, true, COMMAND_CAMERA_REBOOT, 500, kOk},
        latency_case{"camera_reboot_505", update_firmware_hd39, true, COMMAND_CAMERA_REBOOT, 505, kErrRead}),
    [](const auto& info) { return std::string(info.param.name); });

// From the apply command to the result query (its answer is read 5 ms after it is sent). A
// headset back before the wait ends is asked at the end of the wait; a later one at the first
// reconnect poll that finds it, one a second.
struct apply_wait_case {
  const char* name;
  update_fn update;
  std::int64_t back_after_ms;  // from the apply command
  bool apply_unanswered;
  std::int64_t result_after_ms;
  int dots;  // -1: the member prints its timeout line instead
};

class block_apply_waits : public block_test, public ::testing::WithParamInterface<apply_wait_case> {};

TEST_P(block_apply_waits, AskTheResultWhenTheWaitAndTheReconnectSay) {
  const apply_wait_case c = GetParam();
  auto h = headset(kPid);
  h->restart_drop_ms = 2'000;
  h->apply_restart_ms = c.back_after_ms - h->restart_drop_ms;
  h->apply_unanswered = c.apply_unanswered;
  ASSERT_EQ(update(c.update, kPid, one_block()), kOk);
  const auto apply = arrival(*h, ENTER_LOADER_MODE), result = arrival(*h, COMMAND_GET_DFU_RESULT);
  ASSERT_TRUE(apply && result);
  EXPECT_EQ(*result - *apply, c.result_after_ms);
  if (c.dots >= 0) {
    EXPECT_NE(log_text().find("  Applying firmware..." + std::string(static_cast<std::size_t>(c.dots), '.') + "done\n"),
              std::string::npos);
  }
  EXPECT_EQ(h->block_version(0).major, 2);
}

INSTANTIATE_TEST_SUITE_P(
    members, block_apply_waits,
    ::testing::Values(apply_wait_case{"hd36_back_early", update_firmware_hd36, 3'000, false, 5'005, 0},
                      apply_wait_case{"hd36_back_late", update_firmware_hd36, 7'500, false, 8'005, 3},
                      apply_wait_case{"hd35_back_early", update_firmware_hd35, 3'000, false, 5'505, 0},
                      // hd_38 goes on after the apply's 500 ms timeout.
                      apply_wait_case{"hd38_unanswered", update_firmware_hd38, 3'000, true, 5'505, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// A reconnect that comes before the headset has dropped off finds it still writing its flash,
// with no result to report: the wait is what makes the result the new one.
TEST_F(block_test, ResultAskedBeforeTheHeadsetDroppedOffIsNoResult) {
  auto h = headset(kPid);
  device_handle device(open_product(kPid));
  const auto block = pattern(60, 3);
  ASSERT_EQ(download_block(device.get(), 0, block.data(), block.size()), kOk);
  std::uint8_t response[kReportSize] = {};
  ASSERT_EQ(send_report_command(device.get(), ENTER_LOADER_MODE, 0, 2, 500, response), kOk);
  clock.advance(h->restart_drop_ms - 100);
  ASSERT_EQ(send_report_command(device.get(), COMMAND_GET_DFU_RESULT, 0, 3, 500, response), kOk);
  EXPECT_EQ(response[4], 0);
}

// The camera sequences: restart, 3 s, status, 2 s, switch-on (variant A); restart, the
// headset's 5 s and reconnect, switch-on (variant B); then 1 s before the disk wait, which
// scans once a second until the disk is back.
struct camera_wait_case {
  const char* name;
  update_fn update;
  std::int64_t status_after_ms;  // from the restart command; -1: no status query
  std::int64_t on_after_ms;
};

// Each command's answer is read 5 ms after it is sent, before the next wait begins.

class camera_waits : public block_test, public ::testing::WithParamInterface<camera_wait_case> {};

TEST_P(camera_waits, SendEachCameraCommandWhenTheSequenceSays) {
  const camera_wait_case c = GetParam();
  auto h = headset(kPid);
  h->camera_restarts_headset = c.status_after_ms < 0;
  h->restart_ms = 1'000;  // variant B: the headset is back 3 s after the restart command
  h->camera_reboot_boot_ms = 20'500;
  h->camera_file_name = c.status_after_ms < 0 ? "CAM.BIN" : "QTRLX.BRN";
  const auto camera_fw = pattern(400, 5);
  ASSERT_EQ(update(c.update, kPid, block_container(kPid, {typed_block(2, false, {}, camera_fw, "CAM.BIN")})), kOk)
      << log_text();
  EXPECT_EQ(h->camera_firmware(), camera_fw);
  const auto reboot = arrival(*h, COMMAND_CAMERA_REBOOT);
  ASSERT_TRUE(reboot);
  // The status query of the switch-on rounds came first; the one after the restart is the last.
  const int statuses = count_code(*h, COMMAND_CAMERA_STATUS);
  if (c.status_after_ms >= 0) {
    const auto status = arrival(*h, COMMAND_CAMERA_STATUS, statuses - 1);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status - *reboot, c.status_after_ms);
  }
  const int ons = count_code(*h, COMMAND_CAMERA_ON);
  const auto on = arrival(*h, COMMAND_CAMERA_ON, ons - 1);
  const auto apply = arrival(*h, ENTER_LOADER_MODE);
  ASSERT_TRUE(on && apply);
  EXPECT_EQ(*on - *reboot, c.on_after_ms);
  // The disk is back 20.5 s after the switch-on; scans from 1 s on find it at the 21st second.
  EXPECT_EQ(*apply - *on, 21'005);
  const std::string log = log_text();
  const std::size_t from = log.find("done.\n      Progress:   0%");
  const std::size_t to = log.find("\n      Downloading complete\n", from);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(count_of(log.substr(from, to - from), "\b\b\b\b"), 21);
}

INSTANTIATE_TEST_SUITE_P(variants, camera_waits,
                         ::testing::Values(camera_wait_case{"hd37", update_firmware_hd37, 3'005, 5'010},
                                           camera_wait_case{"hd39", update_firmware_hd39, 3'005, 5'010},
                                           camera_wait_case{"hd40", update_firmware_hd40, -1, 5'005}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(block_test, CameraRoundsAreElevenOneSecondApart) {
  auto h = headset(kPid);
  h->camera_never_on = true;
  EXPECT_EQ(update(update_firmware_hd37, kPid, block_container(kPid, {typed_block(2, false, {}, pattern(10, 1))})),
            kErrCameraOn);
  EXPECT_EQ(count_code(*h, COMMAND_CAMERA_STATUS), 11);
  EXPECT_EQ(count_code(*h, COMMAND_CAMERA_ON), 11);
  // Each round's two exchanges read their answers 5 ms after sending.
  for (int i = 1; i < 11; ++i)
    EXPECT_EQ(*arrival(*h, COMMAND_CAMERA_ON, i) - *arrival(*h, COMMAND_CAMERA_ON, i - 1), 1'010);
  EXPECT_EQ(elapsed_ms(), 11 * 1'010);
}

}  // namespace
}  // namespace zr::testing
