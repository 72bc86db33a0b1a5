// SPDX-License-Identifier: GPL-3.0-or-later
// The device link through the real Windows backend: each framing as the HID class carries it
// (whole reports of the collection's lengths), overlapped reads that wait, time out and are
// cancelled, a device that stalls a request, one that is unplugged, and one plugged again.
#include <cstring>
#include <vector>

#include "device/result_codes.hpp"
#include "emulator/scripted_device.hpp"
#include "support/link_exchanges.hpp"
#include "windows_hid_fixture.hpp"

namespace zr::testing {
namespace {

using emu::framing;
using emu::script_step;
using emu::scripted_device;

constexpr std::uint16_t kHeadset = 0x5410;

class link_exchange : public windows_hid_test {
 protected:
  std::shared_ptr<scripted_device> plug(report_lengths lengths = kLongFramingLengths, interface_spec spec = {}) {
    auto d = model<scripted_device>(kHeadset);
    spec.lengths = lengths;
    path = hid.add(d, spec);
    return d;
  }
  hid_handle open() { return open_product(kHeadset); }

  int report_exchange(hid_handle h, std::uint8_t code, std::uint8_t expected = 2) {
    return testing::report_exchange(h, code, last, expected);
  }
  int long_exchange(hid_handle h, std::uint8_t code) { return testing::long_exchange(h, code, last); }

  std::string path;
  std::vector<std::uint8_t> last;
};

TEST_F(link_exchange, ReportFramingSetsOutputReportsAndGathersInputReports) {
  auto d = plug(kReportFramingLengths);
  d->script({script_step::final_answer({0x11, 0x22, 0x33})});
  d->faults().split_reports = 2;
  hid_handle h = open();
  ASSERT_NE(h, nullptr);

  ASSERT_EQ(report_exchange(h, 0x21, 5), kOk) << log.text();
  current_hid().close(h);

  EXPECT_EQ(last[1], 5);
  EXPECT_EQ(last[2], 0x21);
  EXPECT_EQ(last[4], 0x11);
  EXPECT_EQ(last[6], 0x33);
  const interface_traffic t = hid.traffic(path);
  EXPECT_EQ(t.output_reports, 1);
  EXPECT_EQ(t.writes, 0);  // never the interrupt pipe
  EXPECT_GE(t.input_reports, 2);
  ASSERT_EQ(d->received().size(), 1u);
  EXPECT_EQ(d->received()[0].kind, framing::report);
  EXPECT_EQ(d->received()[0].bytes.size(), kReportSize);
  EXPECT_EQ(d->received()[0].bytes[1], 60);
}

// The long and short framings each on a collection of their own lengths: the write is one whole
// output report, each answer one whole input report.
struct file_framing_case {
  const char* name;
  report_lengths lengths;
  bool is_short;
};

class file_framings : public link_exchange, public ::testing::WithParamInterface<file_framing_case> {};

TEST_P(file_framings, WriteAndReadWholeReports) {
  const auto& c = GetParam();
  auto d = plug(c.lengths);
  d->script({script_step::final_answer({1, 2, 0, 0, 5})});
  d->faults().busy_answers = 2;
  hid_handle h = open();
  ASSERT_NE(h, nullptr);

  std::vector<std::uint8_t> command(c.is_short ? kShortCommandSize : kLongCommandSize, 0);
  command[0] = 0x01;
  command[1] = 0x01;
  std::vector<std::uint8_t> answer(c.is_short ? kShortAnswerSize : kLongAnswerSize, 0);
  ASSERT_EQ(c.is_short ? exchange_short_command(h, command.data(), answer.data())
                       : exchange_long_command(h, command.data(), answer.data()),
            kOk);
  current_hid().close(h);

  EXPECT_EQ(answer[3], 1);
  EXPECT_EQ(answer[7], 5);
  const interface_traffic t = hid.traffic(path);
  EXPECT_EQ(t.writes, 1);
  EXPECT_EQ(t.reads, 3);  // two busy answers, then the final one
  EXPECT_EQ(t.output_reports, 0);
  ASSERT_EQ(d->received().size(), 1u);
  EXPECT_EQ(d->received()[0].kind, c.is_short ? framing::short_command : framing::long_command);
  EXPECT_EQ(d->received()[0].bytes.size(), command.size());
}

INSTANTIATE_TEST_SUITE_P(WindowsHid, file_framings,
                         ::testing::Values(file_framing_case{"long", kLongFramingLengths, false},
                                           file_framing_case{"short", kShortFramingLengths, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Windows takes only whole reports of the collection's length: a shorter report goes padded
// with zeros, a longer one has no report to go in and is refused before Windows is asked.
struct length_case {
  const char* name;
  report_lengths lengths;
  std::size_t len;
  int result;        // of write and of set_output_report
  std::size_t sent;  // the bytes the device received (0: nothing)
};

class report_lengths_test : public link_exchange, public ::testing::WithParamInterface<length_case> {};

TEST_P(report_lengths_test, ShortReportsArePaddedAndLongOnesRefused) {
  const auto& c = GetParam();
  auto d = plug(c.lengths);
  d->faults().silent = true;
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  std::vector<std::uint8_t> bytes(c.len, 0x5A);
  bytes[0] = 0x01;
  EXPECT_EQ(current_hid().write(h, bytes.data(), bytes.size()), c.result);
  EXPECT_EQ(current_hid().set_output_report(h, bytes.data(), bytes.size()), c.result);
  current_hid().close(h);

  const interface_traffic t = hid.traffic(path);
  EXPECT_EQ(t.refused_writes, 0);
  ASSERT_EQ(d->received().size(), c.sent ? 2u : 0u);
  for (const auto& r : d->received()) {
    ASSERT_EQ(r.bytes.size(), c.sent);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), r.bytes.begin()));
    EXPECT_EQ(std::count(r.bytes.begin() + static_cast<std::ptrdiff_t>(c.len), r.bytes.end(), 0),
              static_cast<std::ptrdiff_t>(c.sent - c.len));
  }
}

INSTANTIATE_TEST_SUITE_P(
    WindowsHid, report_lengths_test,
    ::testing::Values(length_case{"whole_long", kLongFramingLengths, kLongCommandSize, 1023, kLongCommandSize},
                      length_case{"short_on_long", kLongFramingLengths, kShortCommandSize, 65, kLongCommandSize},
                      length_case{"long_on_short", kShortFramingLengths, kLongCommandSize, kHidError, 0},
                      length_case{"report_on_report", kReportFramingLengths, kReportSize, 62, kReportSize},
                      length_case{"long_on_report", kReportFramingLengths, kReportSize + 1, kHidError, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A caller's buffer shorter than the collection's input report gets what it holds, no more.
TEST_F(link_exchange, ReadsFillNoMoreThanTheCallersBuffer) {
  auto d = plug();
  d->script({script_step::final_answer({7, 7, 7, 7, 7, 7, 7, 7})});
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  std::uint8_t command[kLongCommandSize] = {0x01, 0x01};
  ASSERT_EQ(current_hid().write(h, command, sizeof command), static_cast<int>(kLongCommandSize));
  std::uint8_t buf[16];
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(current_hid().read(h, buf, 8, 100), 8);
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(buf[7], 7);
  EXPECT_EQ(buf[8], 0xEE);
  current_hid().close(h);
}

TEST_F(link_exchange, LateAnswerIsWaitedForOnTheProcessClock) {
  auto d = plug();
  d->script({script_step::final_answer({1})});
  d->faults().answer_delay_ms[0x01] = 3'000;
  hid_handle h = open();
  ASSERT_NE(h, nullptr);

  ASSERT_EQ(long_exchange(h, 0x01), kOk);
  current_hid().close(h);
  EXPECT_GE(elapsed_ms(), 3'000);
  EXPECT_LT(elapsed_ms(), 3'000 + windows_hid_backend::kStepMs + 1);
  EXPECT_EQ(hid.traffic(path).cancels, 0);
}

// A read that gets nothing in its time is cancelled; none is left pending on the file (the fake
// refuses a second read on one file), and the answer that comes later is the next read's.
TEST_F(link_exchange, ReadTimesOutAndIsCancelled) {
  auto d = plug();
  d->script({script_step::final_answer({0x42})});
  d->faults().answer_delay_ms[0x01] = 200;
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  std::uint8_t command[kLongCommandSize] = {0x01, 0x01};
  ASSERT_EQ(current_hid().write(h, command, sizeof command), static_cast<int>(kLongCommandSize));

  std::uint8_t buf[kLongAnswerSize];
  EXPECT_EQ(current_hid().read(h, buf, sizeof buf, 120), 0);
  EXPECT_EQ(elapsed_ms(), 120);
  EXPECT_EQ(hid.traffic(path).cancels, 1);
  // No time at all is one look.
  EXPECT_EQ(current_hid().read(h, buf, sizeof buf, 0), 0);
  EXPECT_EQ(elapsed_ms(), 120);
  EXPECT_EQ(hid.traffic(path).cancels, 2);

  EXPECT_EQ(current_hid().read(h, buf, sizeof buf, 1'000), static_cast<int>(kLongAnswerSize));
  EXPECT_EQ(buf[3], 0x42);
  EXPECT_GE(elapsed_ms(), 200);
  EXPECT_LE(elapsed_ms(), 200 + windows_hid_backend::kStepMs);
  current_hid().close(h);
}

TEST_F(link_exchange, SilentDeviceTimesOutAfterTheFramingsReadBound) {
  auto d = plug();
  d->faults().silent = true;
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(long_exchange(h, 0x01), kErrRead);
  EXPECT_EQ(elapsed_ms(), kFramingReadTimeoutMs);
  current_hid().close(h);
}

// A write the device never takes is cancelled after its bound and fails; a wait that fails is
// an error at once, not a read that found nothing, and leaves no request behind.
TEST_F(link_exchange, StalledWriteIsCancelledAndFailedWaitIsAnError) {
  interface_spec spec;
  spec.writes_stall = true;
  plug(kLongFramingLengths, spec);
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  std::uint8_t command[kLongCommandSize] = {0x01, 0x01};
  EXPECT_EQ(current_hid().write(h, command, sizeof command), kHidError);
  EXPECT_EQ(elapsed_ms(), windows_hid_backend::kWriteTimeoutMs);
  EXPECT_EQ(hid.traffic(path).cancels, 1);
  current_hid().close(h);
}

TEST_F(link_exchange, FailedWaitIsAnErrorAndNoRequestIsLeft) {
  interface_spec spec;
  spec.waits_fail = true;
  plug(kLongFramingLengths, spec);
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  std::uint8_t buf[kLongAnswerSize];
  EXPECT_EQ(current_hid().read(h, buf, sizeof buf, 1'000), kHidError);
  EXPECT_EQ(elapsed_ms(), 0);
  EXPECT_EQ(hid.traffic(path).cancels, 1);
  current_hid().close(h);
}

// A collection without input reports has nothing to read or ask for.
TEST_F(link_exchange, CollectionWithoutInputReportsReadsNothing) {
  plug(report_lengths{0, 1023});
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  std::uint8_t buf[kLongAnswerSize] = {2};
  EXPECT_EQ(current_hid().read(h, buf, sizeof buf, 100), kHidError);
  EXPECT_EQ(current_hid().get_input_report(h, buf, kReportSize), kHidError);
  current_hid().close(h);
  EXPECT_EQ(hid.traffic(path).pending_reads + hid.traffic(path).input_reports, 0);
}

// A read without limit waits as long as the device takes.
TEST_F(link_exchange, ReadWithoutLimitWaitsForTheAnswer) {
  auto d = plug();
  d->script({script_step::final_answer({1})});
  d->faults().answer_delay_ms[0x01] = 90'000;
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  std::uint8_t command[kLongCommandSize] = {0x01, 0x01};
  ASSERT_EQ(current_hid().write(h, command, sizeof command), static_cast<int>(kLongCommandSize));
  std::uint8_t buf[kLongAnswerSize];
  EXPECT_EQ(current_hid().read(h, buf, sizeof buf, -1), static_cast<int>(kLongAnswerSize));
  EXPECT_GE(elapsed_ms(), 90'000);
  current_hid().close(h);
}

TEST_F(link_exchange, FlushDropsTheQueuedAnswers) {
  auto d = plug();
  d->script({script_step::final_answer({1})});
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  std::uint8_t command[kLongCommandSize] = {0x01, 0x01};
  ASSERT_EQ(current_hid().write(h, command, sizeof command), static_cast<int>(kLongCommandSize));
  current_hid().flush_input(h);
  std::uint8_t buf[kLongAnswerSize];
  EXPECT_EQ(current_hid().read(h, buf, sizeof buf, 0), 0);
  current_hid().close(h);
  EXPECT_EQ(hid.traffic(path).flushes, 1);
}

// A device that stalls a report request is still there: an error, and the next request asks
// again.
TEST_F(link_exchange, StalledReportRequestIsAnErrorAndNotGone) {
  interface_spec spec;
  spec.stalls_reports = true;
  plug(kReportFramingLengths, spec);
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  std::uint8_t report[kReportSize] = {0x01, 60, 0x21};
  EXPECT_EQ(current_hid().set_output_report(h, report, sizeof report), kHidError);
  std::uint8_t buf[kReportSize] = {2};
  EXPECT_EQ(current_hid().get_input_report(h, buf, sizeof buf), kHidError);
  EXPECT_EQ(current_hid().set_output_report(h, report, sizeof report), kHidError);
  current_hid().close(h);
  EXPECT_EQ(find_device_path(nullptr, kHeadset), 1);
}

// Unplugged: every call on the handle is gone from then on, without asking Windows again.
struct unplug_case {
  const char* name;
  report_lengths lengths;
};

class unplugged : public link_exchange, public ::testing::WithParamInterface<unplug_case> {};

TEST_P(unplugged, EveryCallIsGoneFromThenOn) {
  auto d = plug(GetParam().lengths);
  d->faults().disconnect_after_commands = 0;
  hid_handle h = open();
  ASSERT_NE(h, nullptr);

  if (GetParam().lengths.output == kReportSize) {
    EXPECT_EQ(report_exchange(h, 0x21), kErrRead);
  } else {
    EXPECT_EQ(long_exchange(h, 0x01), kErrRead);
  }
  EXPECT_LT(elapsed_ms(), 500);
  const interface_traffic before = hid.traffic(path);
  std::uint8_t buf[kLongCommandSize] = {0x01, 60, 0x21};
  EXPECT_EQ(current_hid().get_input_report(h, buf, kReportSize), kHidGone);
  EXPECT_EQ(current_hid().read(h, buf, kLongAnswerSize, 1'000), kHidGone);
  EXPECT_EQ(current_hid().write(h, buf, kShortCommandSize), kHidGone);
  EXPECT_EQ(current_hid().set_output_report(h, buf, kReportSize), kHidGone);
  current_hid().flush_input(h);
  current_hid().close(h);
  const interface_traffic after = hid.traffic(path);
  EXPECT_EQ(after.file_calls, before.file_calls);
  EXPECT_EQ(after.probes, before.probes);
  EXPECT_EQ(after.pending_reads, before.pending_reads);
  EXPECT_EQ(after.flushes, 0);
  EXPECT_EQ(find_device_path(nullptr, kHeadset), 0);
}

INSTANTIATE_TEST_SUITE_P(WindowsHid, unplugged,
                         ::testing::Values(unplug_case{"long_framing", kLongFramingLengths},
                                           unplug_case{"report_framing", kReportFramingLengths}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unplugged while a read waits: the pending read completes with the removal.
TEST_F(link_exchange, UnplugDuringAPendingReadIsGone) {
  auto d = plug();
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  hid.bus().schedule(300, [this, d] { hid.bus().unplug(d.get()); });
  std::uint8_t buf[kLongAnswerSize];
  EXPECT_EQ(current_hid().read(h, buf, sizeof buf, 5'000), kHidGone);
  EXPECT_LE(elapsed_ms(), 300 + windows_hid_backend::kStepMs);
  EXPECT_EQ(hid.traffic(path).cancels, 0);
  current_hid().close(h);
}

TEST_F(link_exchange, ReplugFollowsTheModelsClock) {
  auto d = plug();
  hid_handle before = open();
  ASSERT_NE(before, nullptr);
  hid.bus().replug_after(d.get(), 2'000);
  EXPECT_EQ(find_device_path(nullptr, kHeadset), 0);
  clock.sleep_ms(1'999);
  EXPECT_EQ(find_device_path(nullptr, kHeadset), 0);
  clock.sleep_ms(1);
  EXPECT_EQ(find_device_path(nullptr, kHeadset), 1);

  // A handle of the earlier connection stays dead; a new one talks to the headset.
  std::uint8_t command[kLongCommandSize] = {0x01, 0x01};
  EXPECT_EQ(current_hid().write(before, command, sizeof command), kHidGone);
  current_hid().close(before);
  d->script({script_step::final_answer({1})});
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(long_exchange(h, 0x01), kOk);
  current_hid().close(h);
}

// No handle, no report: refused before Windows is asked; closing or flushing no handle is
// nothing.
TEST_F(link_exchange, CallsWithoutAHandleOrAReportAreRefused) {
  plug();
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  std::uint8_t buf[kReportSize] = {0x01, 60, 0x21};
  EXPECT_EQ(current_hid().write(nullptr, buf, sizeof buf), kHidError);
  EXPECT_EQ(current_hid().read(nullptr, buf, sizeof buf, 0), kHidError);
  EXPECT_EQ(current_hid().set_output_report(nullptr, buf, sizeof buf), kHidError);
  EXPECT_EQ(current_hid().get_input_report(nullptr, buf, sizeof buf), kHidError);
  EXPECT_EQ(current_hid().set_output_report(h, nullptr, sizeof buf), kHidError);
  EXPECT_EQ(current_hid().set_output_report(h, buf, 0), kHidError);
  EXPECT_EQ(current_hid().write(h, buf, 0), kHidError);
  current_hid().flush_input(nullptr);
  current_hid().close(nullptr);
  current_hid().close(h);
  const interface_traffic t = hid.traffic(path);
  EXPECT_EQ(t.writes + t.output_reports + t.input_reports + t.pending_reads, 0);
}

// A path that is not there, or not one of the system's, opens nothing.
TEST_F(link_exchange, PathThatIsNotThereOpensNothing) {
  plug();
  EXPECT_EQ(current_hid().open("\\\\?\\hid#vid_0000&pid_0000#0#{4d1e55b2-f16f-11cf-88cb-001111000030}"), nullptr);
  EXPECT_EQ(current_hid().open(""), nullptr);
}

}  // namespace
}  // namespace zr::testing
