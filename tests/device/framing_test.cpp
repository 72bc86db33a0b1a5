// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "link_fixture.hpp"

namespace zr::test {
namespace {

using emu::script_step;

// Long and short framings ------------------------------------------------------------------

struct file_case {
  const char* name;
  std::vector<script_step> script;
  // Goes into the device's faults instead of the script: the device then answers busy without end,
  // and the exchange has to stop by itself, here after 20,000 reads.
  bool busy_forever;
  int rc;
  // Reads expected on the host side: one per busy answer plus the one that ends the exchange, so
  // two busy answers and a final one make 3.
  int reads;
  std::int64_t elapsed_ms;  // virtual time the exchange took
};

// The busy answers belong to the same step as the final one, so a single command draws them all.
script_step busy_then_final(int busy, std::vector<std::uint8_t> data, std::uint8_t status = 0) {
  script_step s = script_step::final_answer(std::move(data), status);
  s.busy_first = busy;
  return s;
}

// The device accepts the command but never answers it, so the host's own time limit has to end the
// wait.
script_step silent() {
  script_step s;
  s.silent = true;
  return s;
}

std::vector<file_case> file_cases() {
  return {
      {"final at once", {script_step::final_answer({1, 2, 0, 0, 7})}, false, kOk, 1, 0},
      {"busy twice then final", {busy_then_final(2, {1, 2, 0, 0, 7})}, false, kOk, 3, 0},
      {"failing status", {script_step::final_answer({}, 3)}, false, kErrUnsupportedCommand, 1, 0},
      {"busy then failing status", {busy_then_final(1, {}, 4)}, false, kErrUnsupportedCommand, 2, 0},
      // A silent device: the first read is bounded and fails as a read.
      {"no answer", {silent()}, false, kErrRead, 1, 60'000},
      {"busy forever", {script_step::final_answer()}, true, kErrRead, 20'000, 0},
  };
}

class FileFraming : public LinkTest, public ::testing::WithParamInterface<bool /* short */> {};

// Busy answers are read again until another status or a limit ends the exchange. A final non-zero
// status such as 3 or 4 becomes kErrUnsupportedCommand, while a first read that gets nothing
// becomes kErrRead.
TEST_P(FileFraming, StatusBusyAndTimeoutTable) {
  const bool is_short = GetParam();
  // Plain numbers instead of the size constants, so the size checks below do not move along with a
  // changed constant.
  const std::size_t cmd_size = is_short ? 65 : 1023;
  const std::size_t answer_size = is_short ? 65 : 67;
  for (const file_case& c : file_cases()) {
    SCOPED_TRACE(c.name);
    auto dev = plug_scripted();
    dev->script(c.script);
    dev->faults().busy_forever = c.busy_forever;
    device_handle h(open_product(kZr1));
    ASSERT_TRUE(h);
    // Drops whatever opening the device recorded, so the counts below belong to the exchange
    // alone.
    spy_.clear();
    // The fixture's clock is not reset between rows: after the silent row it already stands at
    // 60,000 when the busy-forever row starts.
    const std::int64_t t0 = now_ms();

    std::vector<std::uint8_t> cmd(cmd_size, 0);
    cmd[0] = 0x01;
    cmd[1] = COMMAND_GET_VERSION;
    std::vector<std::uint8_t> answer(answer_size, 0xAA);  // exact size: an overrun is caught
    const int rc = is_short ? exchange_short_command(h.get(), cmd.data(), answer.data())
                            : exchange_long_command(h.get(), cmd.data(), answer.data());
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(spy_.reads(), c.reads);
    EXPECT_EQ(now_ms() - t0, c.elapsed_ms);
    // Re-reads after a busy answer are held to the same limit and the same full answer size as the
    // first read.
    for (int t : spy_.read_timeouts) EXPECT_EQ(t, 60'000);
    for (std::size_t n : spy_.read_lengths) EXPECT_EQ(n, answer_size);
    // One write even when the device was busy: the answer is read again, but the command is not
    // sent again.
    ASSERT_EQ(spy_.writes.size(), 1u);
    EXPECT_EQ(spy_.writes[0].size(), cmd_size);
    // The status sits at byte 2 and the data starts at byte 3. The fixed range of five bytes works
    // because the successful rows all script five data bytes; a new successful row with another
    // count needs this range changed.
    if (rc == kOk && !c.script[0].data.empty()) {
      EXPECT_EQ(answer[2], 0);
      EXPECT_EQ(std::vector<std::uint8_t>(answer.begin() + 3, answer.begin() + 8), c.script[0].data);
    }
    ASSERT_EQ(dev->received().size(), 1u);
    EXPECT_EQ(dev->received()[0].bytes.size(), cmd_size);
    EXPECT_EQ(dev->received()[0].kind, is_short ? emu::framing::short_command : emu::framing::long_command);
    // The handle is closed and the device unplugged before the next row plugs another one with the
    // same product ID, so open_product has a single candidate.
    h.reset();
    bus_.unplug(dev.get());
  }
}

INSTANTIATE_TEST_SUITE_P(LongAndShort, FileFraming, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Short" : "Long"; });

// A timeout means different things by position: on the first read it is kErrRead, but after a busy
// answer it is kErrUnsupportedCommand. The second read waits its full 60,000 ms, and the clock
// started at 0, so the absolute time can be compared.
TEST_F(LinkTest, LongReReadThatTimesOutAfterBusyGivesUnsupported) {
  auto dev = plug_scripted();
  // One busy answer, then silence: the raw step queues only the busy answer.
  std::vector<std::uint8_t> busy(kLongAnswerSize, 0);
  busy[2] = 1;  // busy
  script_step s;
  s.raw = {busy};
  dev->script({s});
  device_handle h(open_product(kZr1));
  std::uint8_t cmd[kLongCommandSize] = {0x01, COMMAND_GET_VERSION};
  std::uint8_t answer[kLongAnswerSize] = {};
  EXPECT_EQ(exchange_long_command(h.get(), cmd, answer), kErrUnsupportedCommand);
  EXPECT_EQ(spy_.reads(), 2);
  EXPECT_EQ(now_ms(), 60'000);
}

// The status byte is preset before each read, so an answer too short to carry one is never
// taken for success or busy, whatever the caller's buffer held.
TEST_P(FileFraming, AnswerWithoutStatusByteIsNeverSuccessOrBusy) {
  const bool is_short = GetParam();
  const std::size_t answer_size = is_short ? kShortAnswerSize : kLongAnswerSize;
  std::vector<std::uint8_t> busy(answer_size, 0);
  busy[2] = 1;  // busy
  // Ends right before byte 2, where the status would be.
  const std::vector<std::uint8_t> two_bytes = {0x01, 0x00};
  struct sentinel_case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> answers;
    std::uint8_t caller_status;  // what the caller's buffer holds at byte 2
    int reads;
  };
  // In the last row the busy answer leaves 1 in byte 2. Without a fresh preset before the second
  // read, the two-byte answer would leave that 1 in place and look like another busy, so the count
  // would go past 2 reads.
  const sentinel_case cases[] = {
      {"short first answer over a zero", {two_bytes}, 0, 1},
      {"short first answer over busy", {two_bytes}, 1, 1},
      {"short answer after busy", {busy, two_bytes}, 0, 2},
  };
  for (const sentinel_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dev = plug_scripted();
    script_step s;
    s.raw = c.answers;
    dev->script({s});
    device_handle h(open_product(kZr1));
    spy_.clear();
    std::vector<std::uint8_t> cmd(is_short ? kShortCommandSize : kLongCommandSize, 0);
    cmd[0] = 0x01;
    cmd[1] = COMMAND_GET_VERSION;
    std::vector<std::uint8_t> answer(answer_size, 0);
    answer[2] = c.caller_status;
    const std::int64_t t0 = now_ms();
    const int rc = is_short ? exchange_short_command(h.get(), cmd.data(), answer.data())
                            : exchange_long_command(h.get(), cmd.data(), answer.data());
    EXPECT_EQ(rc, kErrUnsupportedCommand);
    // The preset value is still there, which shows that neither the device nor the caller's old
    // byte supplied the status.
    EXPECT_EQ(answer[2], 0xFF);
    EXPECT_EQ(spy_.reads(), c.reads);
    // A short answer is judged as soon as it arrives and does not use up the read's time limit.
    EXPECT_EQ(now_ms() - t0, 0);
    h.reset();
    bus_.unplug(dev.get());
  }
}

TEST_F(LinkTest, LongFramingOnAGoneDevice) {
  auto dev = plug_scripted();
  device_handle h(open_product(kZr1));
  std::uint8_t cmd[kLongCommandSize] = {0x01, COMMAND_GET_VERSION};
  std::uint8_t answer[kLongAnswerSize] = {};

  // Gone before the command: the write fails.
  bus_.unplug(dev.get());
  EXPECT_EQ(exchange_long_command(h.get(), cmd, answer), kErrWrite);

  // Gone while the command is handled: the first read fails at once.
  bus_.plug(dev);
  // A new handle is opened because the old one was opened before the unplugging.
  h.reset(open_product(kZr1));
  // The value is compared with the commands received so far. The failed write above delivered
  // none, so 0 makes the device take the next command and vanish before answering it.
  dev->faults().disconnect_after_commands = 0;
  EXPECT_EQ(exchange_long_command(h.get(), cmd, answer), kErrRead);
  // A vanished device fails the read at once, unlike a silent one, which costs 60,000 ms.
  EXPECT_EQ(now_ms(), 0);
}

TEST_F(LinkTest, NullArgumentsAreRejected) {
  plug_scripted();
  device_handle h(open_product(kZr1));
  std::uint8_t buf[kLongCommandSize] = {};
  std::uint8_t sr[kReportSize] = {};
  EXPECT_EQ(exchange_long_command(nullptr, buf, sr), kErrInvalidParameter);
  EXPECT_EQ(exchange_short_command(h.get(), nullptr, sr), kErrInvalidParameter);
  EXPECT_EQ(send_command_report(h.get(), buf, nullptr, 500), kErrInvalidParameter);
  EXPECT_EQ(read_status_response(nullptr, sr), kErrInvalidParameter);
  // The null checks come before any sending, so a rejected call leaves the device untouched.
  EXPECT_EQ(spy_.writes.size() + spy_.output_reports.size(), 0u);
}

// Report framing ---------------------------------------------------------------------------

class ReportFraming : public LinkTest {
 protected:
  // Must stay declared before h_: members are initialised in this order, and the device has to be
  // plugged before open_product looks for it.
  std::shared_ptr<emu::scripted_device> dev_ = plug_scripted();
  device_handle h_{open_product(kZr1)};
  std::uint8_t cr_[kReportSize] = {};
  std::uint8_t sr_[kReportSize] = {};

  // Sends one command and gathers its answer. Byte 1 of sr_ works both ways: going in, it is the
  // number of data bytes to gather, counting the command echo and the status; coming out, it is
  // the number gathered. An answer with one payload byte therefore needs an expected value of 3.
  // The request counter restarts here, so a test reads the count of its latest send.
  int send(std::uint8_t command, int expected, int timeout_ms = 500) {
    cr_[0] = 0x01;
    cr_[1] = 0;
    cr_[2] = command;
    sr_[1] = static_cast<std::uint8_t>(expected);
    spy_.input_requests = 0;
    return send_command_report(h_.get(), cr_, sr_, timeout_ms);
  }
};

TEST_F(ReportFraming, AnswerGatheredFromTwoReports) {
  script_step s = script_step::final_answer({0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
  s.split = 2;  // 7 data bytes: 4 + 3
  dev_->script({s});
  // Filled with a non-zero value so that the zeros checked after the answer can only come from the
  // call itself.
  for (auto& b : sr_) b = 0xEE;
  ASSERT_EQ(send(0x20, 7), kOk);
  EXPECT_EQ(spy_.input_requests, 2);
  EXPECT_EQ(sr_[0], 2);
  EXPECT_EQ(sr_[1], 7);
  EXPECT_EQ(sr_[2], 0x20);
  EXPECT_EQ(sr_[3], 0);
  // The first report brings the echo, the status, 0xA1 and 0xA2, the second the remaining three
  // bytes; they must join without a gap from byte 4 on.
  EXPECT_EQ(std::vector<std::uint8_t>(sr_ + 4, sr_ + 9), (std::vector<std::uint8_t>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
  for (std::size_t i = 9; i < kReportSize; ++i) EXPECT_EQ(sr_[i], 0) << i;  // cleared before gathering
  ASSERT_EQ(dev_->received().size(), 1u);
  const auto& sent = dev_->received()[0].bytes;
  ASSERT_EQ(sent.size(), 62u);
  EXPECT_EQ(sent[1], 60);  // forced whatever the caller put there
  EXPECT_EQ(log_.text(), "");
}

TEST_F(ReportFraming, TimeoutCountsPollsOfFiveMs) {
  dev_->script({silent()});
  // The limit is turned into a number of polls: 500 ms at 5 ms each gives the 100 seen in the
  // count and in the log line.
  EXPECT_EQ(send(0x20, 7, 500), kErrRead);
  EXPECT_EQ(spy_.input_requests, 100);
  EXPECT_EQ(log_.text(), "hid read input report timeout(100:100)\n");
  EXPECT_EQ(now_ms(), 5 + 100 * 5);  // the sleep after sending, then one per poll
}

TEST_F(ReportFraming, BusyExtendsTheWaitAndPrintsDots) {
  // Busy, then 1,000 empty reports before the final answer: far beyond the 100 polls of
  // 500 ms, within the 20,000 a busy answer allows.
  script_step busy;
  std::vector<std::uint8_t> busy_report(kReportSize, 0);
  busy_report[0] = 2;
  busy_report[1] = 3;
  busy_report[2] = 0x20;
  busy_report[3] = 1;  // busy
  std::vector<std::uint8_t> final_report = busy_report;
  final_report[3] = 0;
  busy.raw = {busy_report};
  // A report of zeros counts as nothing received yet, so it uses up a poll without ending the
  // wait.
  busy.raw.insert(busy.raw.end(), 1000, std::vector<std::uint8_t>(kReportSize, 0));
  busy.raw.push_back(final_report);
  dev_->script({busy});
  EXPECT_EQ(send(0x20, 3), kOk);
  // The busy report takes the one poll of the first wait. The second wait then counts from zero:
  // 1,000 empty reports and the final one.
  EXPECT_EQ(spy_.input_requests, 1 + 1001);
  EXPECT_EQ(log_.text(), ".....");  // polls 200..1000 of the second wait, no newline
}

// Once busy has been seen, the caller's 500 ms no longer matters and the limit is 20,000 polls.
// With a dot every 200 polls that makes 100 dots, and the timeout text follows on the same line.
TEST_F(ReportFraming, BusyThenSilenceTimesOutAtTheBusyLimit) {
  std::vector<std::uint8_t> busy_report(kReportSize, 0);
  busy_report[0] = 2;
  busy_report[1] = 2;
  busy_report[2] = 0x20;
  busy_report[3] = 1;  // busy
  script_step s;
  s.raw = {busy_report};
  dev_->script({s});
  EXPECT_EQ(send(0x20, 2), kErrRead);
  EXPECT_EQ(spy_.input_requests, 1 + 20'000);
  EXPECT_EQ(log_.text(), std::string(100, '.') + "hid read input report timeout(20000:20000)\n");
}

// Here the busy answers themselves are limited. Each arrives on the first poll of its wait, so no
// wait grows long enough to print a dot or a timeout line, and the 20,000 requests are 20,000 busy
// answers.
TEST_F(ReportFraming, BusyAnswersAreBounded) {
  dev_->script({script_step::final_answer({1})});
  dev_->faults().busy_forever = true;
  EXPECT_EQ(send(0x20, 3), kErrRead);
  EXPECT_EQ(spy_.input_requests, 20'000);
  EXPECT_EQ(log_.text(), "");
}

TEST_F(ReportFraming, AnswerChecksTable) {
  struct check_case {
    const char* name;
    script_step step;
    int rc;
    const char* line;
  };
  script_step wrong_id = script_step::final_answer({1});
  wrong_id.report_id = 3;
  script_step wrong_echo = script_step::final_answer({1});
  wrong_echo.echo = 0x21;
  script_step failing = script_step::final_answer({1}, 5);
  script_step late = script_step::final_answer({1});
  // 50 empty polls stay below the 100 that 500 ms allow, so the answer still counts.
  late.empty_first = 50;
  const check_case cases[] = {
      {"wrong report id", wrong_id, kErrRead, "Invalid report id 3 \n"},
      {"answer to another command", wrong_echo, kErrRead,
       "Invalid command (command_report->command: 32, status_response->last_command: 33) \n"},
      {"failing status", failing, kErrUnsupportedCommand, ""},
      {"empty reports first", late, kOk, ""},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    dev_->script({c.step});
    EXPECT_EQ(send(0x20, 3), c.rc);
    EXPECT_EQ(log_.text(), c.line);
  }
}

// Builds a raw report whose length byte can lie. The length is signed so that -1 can be written as
// is, and the 0x77 filler gives the claimed bytes a non-zero content.
std::vector<std::uint8_t> report(std::uint8_t id, std::int8_t n, std::uint8_t first = 0x20, std::uint8_t status = 0) {
  std::vector<std::uint8_t> r(kReportSize, 0x77);
  r[0] = id;
  r[1] = static_cast<std::uint8_t>(n);
  r[2] = first;
  r[3] = status;
  return r;
}

TEST_F(ReportFraming, HostileLengthsNeverOverrun) {
  struct length_case {
    const char* name;
    int expected;
    std::vector<std::vector<std::uint8_t>> reports;
    const char* line;
  };
  // The four numbers in the log line are the expected length, this report's length, what would
  // remain, and the total so far. For 40 then 30 bytes with 60 expected: 60 - 40 leaves 20, minus
  // 30 gives -10, and the total is 70. The truncated row claims 5 of 7 bytes, so it waits for the
  // missing 2 until the polls run out.
  const length_case cases[] = {
      {"negative length",
       7,
       {report(2, -1)},
       "read input report: rest of data length abnormal(cmd[0x00] data_length[7:-1:8:-1])\n"},
      {"length beyond a report",
       7,
       {report(2, 61)},
       "read input report: rest of data length abnormal(cmd[0x00] data_length[7:61:-54:61])\n"},
      {"largest signed length",
       60,
       {report(2, 127)},
       "read input report: rest of data length abnormal(cmd[0x00] data_length[60:127:-67:127])\n"},
      {"more than asked for",
       7,
       {report(2, 10)},
       "read input report: rest of data length abnormal(cmd[0x20] data_length[7:10:-3:10])\n"},
      {"second report past the response",
       60,
       {report(2, 40), report(2, 30)},
       "read input report: rest of data length abnormal(cmd[0x20] data_length[60:30:-10:70])\n"},
      // A device that returns fewer bytes than its length byte claims: the rest reads as 0.
      {"truncated report", 7, {{2, 5, 0x20, 0}}, "hid read input report timeout(100:100)\n"},
  };
  for (const length_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    script_step s;
    s.raw = c.reports;
    dev_->script({s});
    EXPECT_EQ(send(0x20, c.expected), kErrRead);
    EXPECT_EQ(log_.text(), c.line);
  }
}

// 60 data bytes fill a response exactly: both gatherings take them.
TEST_F(ReportFraming, FullResponseOfSixtyBytesIsGathered) {
  // 58 bytes plus the echo and the status make 60. Byte i holds i + 1 and lands at index 4 + i, so
  // the last one, 58, must be at index 61, the end of the response.
  std::vector<std::uint8_t> data(58);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  script_step s = script_step::final_answer(data);
  s.split = 2;
  dev_->script({s, s});
  ASSERT_EQ(send(0x20, 60), kOk);
  EXPECT_EQ(sr_[1], 60);
  EXPECT_EQ(sr_[61], 58);

  // read_status_response only gathers, so the test sends the output report itself; that command
  // draws the second scripted step.
  std::uint8_t out[kReportSize] = {0x01, 60, 0x20};
  ASSERT_EQ(current_hid().set_output_report(h_.get(), out, sizeof out), static_cast<int>(kReportSize));
  std::uint8_t sr[kReportSize] = {};
  sr[1] = 60;
  EXPECT_EQ(read_status_response(h_.get(), sr), kOk);
  EXPECT_EQ(sr[1], 60);
  EXPECT_EQ(sr[61], 58);
}

// 61 data bytes plus the two leading bytes exceed the 62-byte response. Both functions check this
// first: one sends nothing, the other does not poll even once.
TEST_F(ReportFraming, ExpectedLengthBeyondAResponseIsRefusedBeforeSending) {
  EXPECT_EQ(send(0x20, 61), kErrRead);
  EXPECT_TRUE(spy_.output_reports.empty());
  sr_[1] = 255;
  EXPECT_EQ(read_status_response(h_.get(), sr_), kErrRead);
  EXPECT_EQ(spy_.input_requests, 0);
}

TEST_F(ReportFraming, FailedRequestsCountAsEmptyButAGoneDeviceEndsAtOnce) {
  dev_->script({script_step::final_answer({1})});
  // Three requests fail and the fourth delivers the answer, so a failing request costs a poll but
  // does not end the wait.
  spy_.input_request_errors = 3;
  EXPECT_EQ(send(0x20, 3), kOk);
  EXPECT_EQ(spy_.input_requests, 4);

  // Set to the current count, so the device takes one more command and leaves before answering.
  // That send fails on its first request; the next one cannot even write.
  dev_->faults().disconnect_after_commands = dev_->commands_received();
  EXPECT_EQ(send(0x20, 3), kErrRead);
  EXPECT_EQ(spy_.input_requests, 1);
  EXPECT_EQ(log_.text(), "");

  EXPECT_EQ(send(0x20, 3), kErrWrite);
}

// An answer that carries only the command echo leaves the preset status byte: a failure,
// never success, whatever the caller's buffer held before.
TEST_F(ReportFraming, AnswerWithoutStatusByteIsNeverSuccess) {
  script_step s;
  // The length byte of 1 covers just the echo, so the status byte is never delivered.
  s.raw = {{2, 1, 0x20}};
  dev_->script({s});
  EXPECT_EQ(send(0x20, 1), kErrUnsupportedCommand);
  EXPECT_EQ(sr_[3], 0xFF);

  dev_->script({s});
  std::uint8_t out[kReportSize] = {0x01, 60, 0x20};
  ASSERT_EQ(current_hid().set_output_report(h_.get(), out, sizeof out), static_cast<int>(kReportSize));
  std::uint8_t sr[kReportSize] = {};
  sr[1] = 1;
  // The same answer gives another code than through send_command_report: this function reports a
  // bad status as kErrUnspecified.
  EXPECT_EQ(read_status_response(h_.get(), sr), kErrUnspecified);
  EXPECT_EQ(sr[1], 1);
  EXPECT_EQ(sr[2], 0x20);
  EXPECT_EQ(sr[3], 0xFF);
}

// Unlike send_command_report, this gathering does not wait out a busy answer: a status of 1 fails
// after one poll, as other non-zero statuses do. Its limit is fixed at 1,000 polls because it
// takes no timeout.
TEST_F(ReportFraming, ReadStatusResponse) {
  struct rsr_case {
    const char* name;
    script_step step;
    int rc;
    int polls;
    const char* line;
  };
  script_step split = script_step::final_answer({1, 2, 3, 4, 5});
  split.split = 3;
  split.echo = 0x44;  // not checked here
  script_step busy = script_step::final_answer({1});
  busy.status = 1;  // busy
  script_step wrong_id = script_step::final_answer({1});
  wrong_id.report_id = 7;
  const rsr_case cases[] = {
      {"gathered over three reports", split, kOk, 3, ""},
      {"busy is a failure here", busy, kErrUnspecified, 1, ""},
      {"failing status", script_step::final_answer({1}, 9), kErrUnspecified, 1, ""},
      {"wrong report id", wrong_id, kErrRead, 1, "Invalid report id 7 \n"},
      {"nothing arrives", silent(), kErrRead, 1000, "hid read input report timeout(1000:1000)\n"},
  };
  for (const rsr_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    dev_->script({c.step});
    // Streaming callers send their own output report, then gather the answer.
    std::uint8_t out[kReportSize] = {0x01, 60, 0x30};
    ASSERT_EQ(current_hid().set_output_report(h_.get(), out, sizeof out), static_cast<int>(kReportSize));
    std::uint8_t sr[kReportSize] = {};
    // The echo and the status count as data: five payload bytes ask for 7.
    sr[1] = c.step.data.size() + 2;
    spy_.input_requests = 0;
    const std::int64_t t0 = now_ms();
    EXPECT_EQ(read_status_response(h_.get(), sr), c.rc);
    EXPECT_EQ(spy_.input_requests, c.polls);
    EXPECT_EQ(log_.text(), c.line);
    if (c.rc == kOk) {
      EXPECT_EQ(sr[1], c.step.data.size() + 2);
    }
    if (c.polls == 1000) {
      // 1,000 polls of 1 ms each and one further millisecond of sleep.
      EXPECT_EQ(now_ms() - t0, 1 + 1000);
    }
  }
}

// Texts ------------------------------------------------------------------------------------

TEST(VersionText, EachKind) {
  struct version_case {
    // Major, minor, kind, a number whose use depends on the kind, and the build. Kind 0 ignores
    // the fourth byte, kind 1 prints it after "rc", kind 2 as a third version part; with an
    // unknown kind such as 7 the text stops after the minor number.
    std::uint8_t five[5];
    const char* text;
  } cases[] = {
      {{1, 2, 0, 9, 30}, "v1.2build30"},
      {{1, 2, 1, 3, 30}, "v1.2rc3build30"},
      {{2, 0, 2, 5, 255}, "v2.0.5build255"},
      {{3, 4, 7, 5, 6}, "v3.4"},
  };
  for (const auto& c : cases) {
    char buf[32];
    EXPECT_EQ(format_version_text(c.five, buf, sizeof buf), static_cast<int>(std::string(c.text).size()));
    EXPECT_STREQ(buf, c.text);
  }
  // Room for four characters and the terminator. The return value is the length actually stored,
  // 4, not the 11 characters of the full "v1.2build30".
  char small[5];
  const std::uint8_t five[5] = {1, 2, 0, 0, 30};
  EXPECT_EQ(format_version_text(five, small, sizeof small), 4);
  EXPECT_STREQ(small, "v1.2");
}

TEST(ResultCodeText, TableTextsAndOwnTexts) {
  EXPECT_STREQ(result_code_text(0), "OK");
  EXPECT_STREQ(result_code_text(-6), "Unable to read");
  EXPECT_STREQ(result_code_text(-23), "Uable to camera reboot");
  EXPECT_STREQ(result_code_text(-24), "Uable to find camera removable disk");
  // These codes are checked just for not giving an empty text; their wording may change without
  // breaking the test.
  for (int code : {-16, -25, -30, -99, 5}) EXPECT_STRNE(result_code_text(code), "") << code;
}

}  // namespace
}  // namespace zr::test
