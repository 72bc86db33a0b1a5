// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstring>

#include "device/exchange.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"

namespace zr {

namespace {

constexpr std::size_t kStatusByte = 2;  // long and short answers
constexpr std::uint8_t kInputReportId = 2;
constexpr int kCommandPollMs = 5;

// The numbers are the expected length, the last count, what is still missing and the total.
// Expected 10 with two reports of 6 logs 10:6:-2:12, the negative number showing the overshoot.
void log_length_abnormal(const std::uint8_t* status_response, int expected, int n, int gathered) {
  log_printf("read input report: rest of data length abnormal(cmd[0x%02x] data_length[%d:%d:%d:%d])\n",
             status_response[2], expected, n, expected - gathered, gathered);
}

// Input reports gathered into one status response.
class gatherer {
 public:
  // Borrows status_response, which needs room for 62 bytes, and takes expected by value because
  // poll overwrites byte 1, where it came from.
  gatherer(std::uint8_t* status_response, int expected) : sr_(status_response), expected_(expected) {}

  enum class step { incomplete, complete, failed };

  // Polls one input report and adds what it carries.
  step poll(hid_handle handle) {
    std::uint8_t report[kReportSize] = {};
    report[0] = kInputReportId;
    const int got = current_hid().get_input_report(handle, report, sizeof report);
    // A vanished device ends the wait at once; other request errors only use up one poll.
    if (got == kHidGone) return step::failed;
    if (got < 0) return step::incomplete;  // a failed request reads as an empty report
    // The count byte is signed on the wire; a negative count is refused below.
    const int n = static_cast<std::int8_t>(report[1]);  // NOLINT(bugprone-signed-char-misuse)
    if (n == 0) return step::incomplete;
    // Nothing may be copied past the 62-byte response, whatever the device claims.
    if (n < 0 || gathered_ + n > static_cast<int>(kReportDataSize)) {
      log_length_abnormal(sr_, expected_, n, gathered_ + n);
      return step::failed;
    }
    if (!first_seen_) {
      first_seen_ = true;
      sr_[0] = report[0];
    }
    // Each report has its own two-byte head, so only the data are joined: with 6 bytes gathered,
    // the next data land at offset 8.
    std::memcpy(sr_ + 2 + gathered_, report + 2, static_cast<std::size_t>(n));
    gathered_ += n;
    last_n_ = n;
    sr_[1] = static_cast<std::uint8_t>(gathered_);
    // Expected 10 with reports of 6 and 4 completes at 10. Reports of 6 and 6 also count as
    // complete here, and check_length_and_id then refuses the 12. An expected length of 0 cannot
    // succeed, as any data overshoot it.
    return expected_ - gathered_ <= 0 ? step::complete : step::incomplete;
  }

  // The checks common to both gathering operations once the data are complete.
  int check_length_and_id() const {
    if (expected_ - gathered_ < 0) {
      log_length_abnormal(sr_, expected_, last_n_, gathered_);
      return kErrRead;
    }
    if (sr_[0] != kInputReportId) {
      log_printf("Invalid report id %d \n", sr_[0]);
      return kErrRead;
    }
    return kOk;
  }

 private:
  std::uint8_t* sr_;
  int expected_;
  int gathered_ = 0;
  int last_n_ = 0;
  bool first_seen_ = false;
};

}  // namespace

// command must hold command_size(f) bytes and answer answer_size(f). A status is 0 to 255 and the
// errors are negative, so one int can carry either.
int exchange_file_command(hid_handle handle, file_framing f, const std::uint8_t* command, std::uint8_t* answer,
                          const exchange_codes& codes) {
  if (!handle || !command || !answer) return kErrInvalidParameter;
  hid_backend& hid = current_hid();
  auto send = [&] { return hid.write(handle, command, command_size(f)) <= 0 ? kErrWrite : kOk; };
  // The status is preset before every read, so that a read that brings nothing is never
  // taken for a final answer.
  auto read = [&](bool) {
    answer[kStatusByte] = 0xFF;
    return hid.read(handle, answer, answer_size(f), kFramingReadTimeoutMs) <= 0 ? kErrRead : answer[kStatusByte];
  };
  return exchange_until_final(send, read, codes);
}

int exchange_long_command(hid_handle handle, const std::uint8_t* command, std::uint8_t* answer) {
  return exchange_file_command(handle, file_framing::long_command, command, answer, kCommandCodes);
}

int exchange_short_command(hid_handle handle, const std::uint8_t* command, std::uint8_t* answer) {
  return exchange_file_command(handle, file_framing::short_command, command, answer, kCommandCodes);
}

int send_simple_command(hid_handle handle, std::uint8_t code, std::uint8_t param, std::uint8_t* answer,
                        file_framing f) {
  // Sized for the longer framing so that it serves both; the exchange writes only command_size(f)
  // bytes of it.
  std::uint8_t command[kLongCommandSize] = {};
  command[0] = 0x01;
  command[1] = code;
  command[2] = param;
  return exchange_file_command(handle, f, command, answer, kCommandCodes);
}

int send_command_report(hid_handle handle, std::uint8_t* command_report, std::uint8_t* status_response,
                        int timeout_ms) {
  if (!handle || !command_report || !status_response) return kErrInvalidParameter;
  // Must be taken before the memset below clears byte 1.
  const int expected = status_response[1];
  if (expected > static_cast<int>(kReportDataSize)) return kErrRead;

  std::memset(status_response, 0, kReportSize);
  // With an expected length of 1 the data end before byte 3, and 0xFF keeps that from reading as
  // kStatusDone.
  status_response[3] = 0xFF;
  command_report[1] = static_cast<std::uint8_t>(kReportDataSize);
  auto send = [&] {
    if (current_hid().set_output_report(handle, command_report, kReportSize) < 0) return kErrWrite;
    sleep_ms(kCommandPollMs);
    return kOk;
  };
  // A busy answer is gathered again from offset 2, with the longer poll limit.
  auto read = [&](bool again) -> int {
    // The limit counts polls, not time: a timeout_ms of 1000 gives 200 polls, and the time spent
    // inside them comes on top of the 5 ms sleeps. Under 5 it gives 0, and the read fails before
    // its first poll.
    const int limit = again ? kPollsAfterBusy : timeout_ms / kCommandPollMs;
    gatherer g(status_response, expected);
    for (int i = 0;;) {
      if (i >= limit) {
        log_printf("hid read input report timeout(%d:%d)\n", i, limit);
        return kErrRead;
      }
      ++i;
      if (i % 200 == 0) log_partial(".");
      const gatherer::step s = g.poll(handle);
      if (s == gatherer::step::failed) return kErrRead;
      if (s == gatherer::step::complete) break;
      sleep_ms(kCommandPollMs);
    }
    if (int rc = g.check_length_and_id(); rc != kOk) return rc;
    // Byte 2 must repeat the command code; another code means the answer belongs to a different
    // command.
    if (status_response[2] != command_report[2]) {
      log_printf("Invalid command (command_report->command: %d, status_response->last_command: %d) \n",
                 command_report[2], status_response[2]);
      return kErrRead;
    }
    return status_response[3];
  };
  return exchange_until_final(send, read, exchange_codes{kErrUnsupportedCommand, kErrRead});
}

int send_report_command(hid_handle handle, std::uint8_t code, std::uint8_t param, int expected, int timeout_ms,
                        std::uint8_t* status_response) {
  std::uint8_t report[kReportSize] = {};
  report[0] = 0x01;
  // The code sits one byte later than in the file framings, because byte 1 of a report holds the
  // data length, filled in by send_command_report.
  report[2] = code;
  report[3] = param;
  status_response[1] = static_cast<std::uint8_t>(expected);
  return send_command_report(handle, report, status_response, timeout_ms);
}

// Sends nothing, only gathers an answer. A status other than 0 comes back as kErrUnspecified, with
// the raw value left in byte 3 for a caller that must tell busy from failure.
int read_status_response(hid_handle handle, std::uint8_t* status_response) {
  if (!handle || !status_response) return kErrInvalidParameter;
  const int expected = status_response[1];
  if (expected > static_cast<int>(kReportDataSize)) return kErrRead;
  // An answer that stops short of the status byte must not pass on a status left from before.
  status_response[3] = 0xFF;
  sleep_precise_ms(1);
  gatherer g(status_response, expected);
  for (int i = 0;; ++i) {
    if (i == kStatusResponsePolls) {
      log_printf("hid read input report timeout(%d:%d)\n", kStatusResponsePolls, kStatusResponsePolls);
      return kErrRead;
    }
    const gatherer::step s = g.poll(handle);
    if (s == gatherer::step::failed) return kErrRead;
    if (s == gatherer::step::complete) break;
    sleep_precise_ms(1);
  }
  if (int rc = g.check_length_and_id(); rc != kOk) return rc;
  return status_response[3] == kStatusDone ? kOk : kErrUnspecified;
}

// For the bytes 1, 2, kind, 3, 45 the kinds 0, 1 and 2 give v1.2build45, v1.2rc3build45 and
// v1.2.3build45, and another kind gives v1.2.
int format_version_text(const std::uint8_t* five, char* buf, std::size_t size) {
  if (!buf || size == 0) return 0;
  if (!five) {
    buf[0] = '\0';
    return 0;
  }
  const int major = five[0], minor = five[1], kind = five[2], third = five[3], build = five[4];
  int n;
  switch (kind) {
    case 0: n = std::snprintf(buf, size, "v%d.%dbuild%d", major, minor, build); break;
    case 1: n = std::snprintf(buf, size, "v%d.%drc%dbuild%d", major, minor, third, build); break;
    case 2: n = std::snprintf(buf, size, "v%d.%d.%dbuild%d", major, minor, third, build); break;
    default: n = std::snprintf(buf, size, "v%d.%d", major, minor); break;
  }
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  // snprintf returns the length it wanted, not what fitted: v1.2build45 wants 11, so a buffer of 8
  // returns 7.
  return static_cast<std::size_t>(n) < size ? n : static_cast<int>(size - 1);
}

}  // namespace zr
