// SPDX-License-Identifier: GPL-3.0-or-later
// The 0x3220 mesh module on the report framing: version, the block download with its CRC
// acknowledgements, the bare apply report and the restart, the IM501 check and voice-trigger
// steps with the time they take, and what it refuses.
#include "families/mesh_report/model/mesh_report_headset.hpp"
#include "support/mesh_fixture.hpp"

#include <functional>
#include <string>

namespace zr::testing {
namespace {

using emu::mesh_report_module;

class report_module_test : public mesh_test {
 protected:
  void SetUp() override {
    module = std::make_shared<mesh_report_module>(kVendorId);
    bus.plug(module);
    handle = device_handle(open_product(emu::kMeshReportModuleId));
    ASSERT_TRUE(handle);
  }
  hid_handle h() const { return handle.get(); }

  std::shared_ptr<mesh_report_module> module;
  device_handle handle;
};

TEST_F(report_module_test, VersionOfBlockZero) {
  status_response s{};
  ASSERT_EQ(report_exchange(h(), report_command(0x01, {0}), 7, 500, &s), kOk);
  EXPECT_EQ(s[1], 7);
  char text[32];
  format_version_text(s.data() + 4, text, sizeof text);
  EXPECT_STREQ(text, "v2.1rc0build6");
  EXPECT_EQ(report_exchange(h(), report_command(0x01, {1}), 7, 500), kErrUnsupportedCommand);
}

struct block_case {
  std::size_t size;
  int chunks;
};

class report_module_sizes : public report_module_test, public ::testing::WithParamInterface<block_case> {};

// Every chunk boundary, the empty block too; the bare apply takes the block and restarts.
TEST_P(report_module_sizes, BlockArrivesWholeAndTheBareApplyTakesIt) {
  const auto [size, chunks] = GetParam();
  const auto data = pattern(size, 50);
  ASSERT_EQ(send_block(h(), data), kOk);
  EXPECT_EQ(module->images().at(0), data);
  EXPECT_EQ(module->chunks_received(), chunks);
  ASSERT_EQ(send_bare_apply(h()), kOk);
  EXPECT_EQ(module->firmware(), data);
  EXPECT_EQ(module->module_applies(), 1);
  EXPECT_TRUE(module->protocol_errors().empty());
}

INSTANTIATE_TEST_SUITE_P(sizes, report_module_sizes,
                         ::testing::Values(block_case{0, 0}, block_case{1, 1}, block_case{58, 1}, block_case{59, 2},
                                           block_case{116, 2}, block_case{117, 3}));

// The bare apply is not answered: the module drops off at once and is back after
// module_restart_ms (longer than the host's 5 s sleep) with its new version.
TEST_F(report_module_test, BareApplyDropsTheModuleAndItReturnsWithTheNewVersion) {
  ASSERT_EQ(send_block(h(), pattern(100, 51)), kOk);
  ASSERT_EQ(send_bare_apply(h()), kOk);
  status_response s{};
  s[0] = 2;
  EXPECT_EQ(current_hid().get_input_report(h(), s.data(), s.size()), kReportSize);
  EXPECT_EQ(s[1], 0);  // nothing to read
  EXPECT_EQ(next_change(emu::kMeshReportModuleId, 10), 1);
  EXPECT_GT(module->module_restart_ms, 5'000);
  EXPECT_EQ(next_change(emu::kMeshReportModuleId, 20'000), module->module_restart_ms);
  device_handle again(open_product(emu::kMeshReportModuleId));
  ASSERT_EQ(report_exchange(again.get(), report_command(0x01, {0}), 7, 500, &s), kOk);
  EXPECT_EQ(s[5], 2);  // minor
  EXPECT_EQ(s[8], 9);  // build
}

TEST_F(report_module_test, ModuleThatNeverReturnsStaysAway) {
  module->headset_faults().never_returns = true;
  ASSERT_EQ(send_block(h(), pattern(10, 52)), kOk);
  ASSERT_EQ(send_bare_apply(h()), kOk);
  EXPECT_EQ(next_change(emu::kMeshReportModuleId, 10), 1);
  clock.advance(600'000);
  EXPECT_FALSE(present(emu::kMeshReportModuleId));
}

struct refusal_case {
  const char* name;
  std::function<int(hid_handle)> steps;  // the result of the last exchange
  int expected;
  const char* error;
};

const std::vector<std::uint8_t> kChunk = pattern(58, 60);
const std::uint16_t kCrc = crc16_xmodem(kChunk.data(), kChunk.size());

int start(hid_handle h) { return report_exchange(h, report_command(0x05, {0}), 2, 10'000); }
int chunk(hid_handle h, std::size_t n) {
  status_response ack{};
  return send_block_chunk(h, kChunk.data(), n, ack);
}

class report_module_refusals : public report_module_test, public ::testing::WithParamInterface<refusal_case> {};

// A refused command gets a failing status: -2 through send_command_report, -3 through
// read_status_response; no block is kept.
TEST_P(report_module_refusals, RefusedStepFailsAndNoBlockIsKept) {
  EXPECT_EQ(GetParam().steps(h()), GetParam().expected);
  ASSERT_FALSE(module->protocol_errors().empty());
  EXPECT_EQ(module->protocol_errors().back(), GetParam().error);
  EXPECT_FALSE(module->has_image(0));
}

INSTANTIATE_TEST_SUITE_P(
    steps, report_module_refusals,
    ::testing::Values(
        refusal_case{"report_id_two",
                     [](hid_handle h) {
                       auto r = report_command(0x01, {0});
                       r[0] = 0x02;
                       return report_exchange(h, r, 7, 500);
                     },
                     kErrUnsupportedCommand, "report 2 with byte 1 = 60"},
        refusal_case{"chunk_length_byte_not_sixty",
                     [](hid_handle h) {
                       start(h);
                       auto r = report_command(0x06, {1, 0xAA});
                       r[1] = 59;
                       current_hid().set_output_report(h, r.data(), r.size());
                       status_response ack{};
                       ack[1] = 4;
                       return read_status_response(h, ack.data());
                     },
                     kErrUnspecified, "report 1 with byte 1 = 59"},
        refusal_case{"report_of_61_bytes",
                     [](hid_handle h) {
                       auto r = report_command(0x01, {0});
                       current_hid().set_output_report(h, r.data(), 61);
                       status_response s{};
                       s[1] = 7;
                       return read_status_response(h, s.data());
                     },
                     kErrUnspecified, "report of 61 bytes"},
        refusal_case{"report_of_2_bytes",
                     [](hid_handle h) {
                       // Too short to name its command: refused with no result bytes.
                       auto r = report_command(0x01, {0});
                       current_hid().set_output_report(h, r.data(), 2);
                       status_response s{};
                       s[1] = 2;
                       return read_status_response(h, s.data());
                     },
                     kErrUnspecified, "report of 2 bytes"},
        refusal_case{"chunk_without_start", [](hid_handle h) { return chunk(h, 58); }, kErrUnspecified,
                     "data chunk without a start command"},
        refusal_case{"chunk_of_zero",
                     [](hid_handle h) {
                       start(h);
                       return chunk(h, 0);
                     },
                     kErrUnspecified, "chunk length 0"},
        refusal_case{"chunk_of_59",
                     [](hid_handle h) {
                       start(h);
                       auto r = report_command(0x06, {59});
                       current_hid().set_output_report(h, r.data(), r.size());
                       status_response ack{};
                       ack[1] = 4;
                       return read_status_response(h, ack.data());
                     },
                     kErrUnspecified, "chunk length 59"},
        refusal_case{"chunk_after_a_short_chunk",
                     [](hid_handle h) {
                       start(h);
                       chunk(h, 10);
                       return chunk(h, 58);
                     },
                     kErrUnspecified, "chunk after a short chunk"},
        refusal_case{"end_with_the_long_form_of_the_length",
                     [](hid_handle h) {
                       start(h);
                       chunk(h, 58);
                       return report_exchange(h, report_command(0x5B, {0, 0, 2, lo(kCrc), hi(kCrc)}), 2, 1'000);
                     },
                     kErrUnsupportedCommand, "end of block with bytes 3, 4 = 0, 0"},
        refusal_case{"end_crc_high_byte_first",
                     [](hid_handle h) {
                       start(h);
                       chunk(h, 58);
                       return report_exchange(h, report_command(0x5B, {0, 2, hi(kCrc), lo(kCrc)}), 2, 1'000);
                     },
                     kErrUnsupportedCommand, "block CRC mismatch"},
        refusal_case{"end_without_start",
                     [](hid_handle h) {
                       return report_exchange(h, report_command(0x5B, {0, 2, 0, 0}), 2, 1'000);
                     },
                     kErrUnsupportedCommand, "end of block without a start command"},
        refusal_case{"bare_apply_without_a_block", [](hid_handle h) { return send_bare_apply(h); }, kOk,
                     "apply without a block"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(report_module_test, BareApplyWithoutABlockLeavesTheModuleOnTheBus) {
  ASSERT_EQ(send_bare_apply(h()), kOk);
  clock.advance(20'000);
  EXPECT_TRUE(present(emu::kMeshReportModuleId));
  EXPECT_EQ(module->module_applies(), 0);
}

// Download faults: an acknowledgement with another CRC (the host's -3), a block CRC the
// module rejects (-2); the framing's split and busy answers still gather.
TEST_F(report_module_test, DownloadFaultsAndFramingFaults) {
  module->wrong_crc_chunk = 1;
  EXPECT_EQ(send_block(h(), pattern(150, 61)), kErrUnspecified);
  EXPECT_EQ(module->chunks_received(), 2);
  module->wrong_crc_chunk = -1;

  module->reject_block_crc = true;
  EXPECT_EQ(send_block(h(), pattern(150, 62)), kErrUnsupportedCommand);
  EXPECT_FALSE(module->has_image(0));
  module->reject_block_crc = false;
  EXPECT_TRUE(module->protocol_errors().empty());

  module->faults().split_reports = 3;
  module->faults().busy_answers = 2;
  status_response s{};
  ASSERT_EQ(report_exchange(h(), report_command(0x01, {0}), 7, 500, &s), kOk);
  EXPECT_EQ(s[8], 6);
}

// The IM501 check and the voice-trigger steps take their time: the check is answered after
// 2 s (inside the host's 5 s, beyond 1 s), a step after 600 ms (inside 1 s, beyond 500 ms).
struct timing_case {
  std::uint8_t code;
  std::uint8_t step;
  int timeout_ms;
  int expected;
};

class report_module_timing : public report_module_test, public ::testing::WithParamInterface<timing_case> {};

TEST_P(report_module_timing, CheckAndStepsAnswerAfterTheirTime) {
  const timing_case c = GetParam();
  status_response s{};
  const std::int64_t t0 = clock.now_ms();
  EXPECT_EQ(report_exchange(h(), report_command(c.code, {c.step}), 3, c.timeout_ms, &s), c.expected);
  if (c.expected == kOk) {
    EXPECT_EQ(s[4], 1);
    const std::int64_t took = clock.now_ms() - t0;
    const std::int64_t delay = c.code == 0x47 ? module->check_im501_ms : module->voice_trigger_ms;
    EXPECT_GE(took, delay);
    EXPECT_LE(took, delay + 10);
  }
}

INSTANTIATE_TEST_SUITE_P(waits, report_module_timing,
                         ::testing::Values(timing_case{0x47, 0, 5'000, kOk}, timing_case{0x47, 0, 1'000, kErrRead},
                                           timing_case{0x48, 0, 1'000, kOk}, timing_case{0x48, 1, 1'000, kOk},
                                           timing_case{0x48, 0, 500, kErrRead}, timing_case{0x48, 1, 500, kErrRead}));

struct check_fault_case {
  const char* name;
  void (*arrange)(mesh_report_module&);
  std::uint8_t code, step;
  int expected;
  std::uint8_t flag;  // result byte 4 when answered
};

class report_module_check_faults : public report_module_test, public ::testing::WithParamInterface<check_fault_case> {};

TEST_P(report_module_check_faults, FaultOfOneStepLeavesTheOthers) {
  const check_fault_case c = GetParam();
  c.arrange(*module);
  status_response s{};
  EXPECT_EQ(report_exchange(h(), report_command(c.code, {c.step}), 3, 5'000, &s), c.expected);
  if (c.expected == kOk) {
    EXPECT_EQ(s[4], c.flag);
  }
  // The other voice-trigger step is untouched.
  ASSERT_EQ(report_exchange(h(), report_command(0x48, {static_cast<std::uint8_t>(c.step ^ 1)}), 3, 1'000, &s), kOk);
  EXPECT_EQ(s[4], 1);
}

INSTANTIATE_TEST_SUITE_P(
    faults, report_module_check_faults,
    ::testing::Values(
        check_fault_case{"im501_not_loaded", [](mesh_report_module& m) { m.im501_loaded = false; }, 0x47, 0, kOk, 0},
        check_fault_case{"step_0_fails", [](mesh_report_module& m) { m.failing_voice_trigger_step = 0; }, 0x48, 0, kOk,
                         0},
        check_fault_case{"step_1_fails", [](mesh_report_module& m) { m.failing_voice_trigger_step = 1; }, 0x48, 1, kOk,
                         0},
        check_fault_case{"step_1_refused", [](mesh_report_module& m) { m.refused_voice_trigger_step = 1; }, 0x48, 1,
                         kErrUnsupportedCommand, 0},
        check_fault_case{"check_refused", [](mesh_report_module& m) { m.headset_faults().refuse_command = 0x47; }, 0x47,
                         0, kErrUnsupportedCommand, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(report_module_test, ChecksAreRecordedInTheirOrder) {
  ASSERT_EQ(report_exchange(h(), report_command(0x48, {0}), 3, 1'000), kOk);
  ASSERT_EQ(report_exchange(h(), report_command(0x47), 3, 5'000), kOk);
  ASSERT_EQ(report_exchange(h(), report_command(0x48, {1}), 3, 1'000), kOk);
  EXPECT_EQ(module->checks(), (std::vector<int>{0, 0x47, 1}));
}

}  // namespace
}  // namespace zr::testing
