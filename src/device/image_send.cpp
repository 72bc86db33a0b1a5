// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/image_send.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/fine_timer.hpp"
#include "platform/log.hpp"
#include "platform/progress.hpp"

namespace zr {

namespace {

// A file framing's transfer keeps one command buffer: the end command repeats the last chunk.
class file_transfer {
 public:
  file_transfer(hid_handle handle, const image_plan& plan)
      : handle_(handle),
        plan_(plan),
        framing_(plan.framing == image_framing::long_command ? file_framing::long_command
                                                             : file_framing::short_command),
        command_(command_size(framing_), 0),
        answer_(answer_size(framing_), 0) {}

  int start() {
    command_[0] = 0x01;
    command_[1] = COMMAND_START_DOWNLOAD;
    command_[2] = plan_.start_parameter;
    const int r = exchange_file_command(handle_, framing_, command_.data(), answer_.data(), kCommandCodes);
    // chunk overwrites this byte, but an empty image goes straight to end, whose command would
    // otherwise repeat the start parameter.
    command_[2] = 0;
    return r;
  }

  int chunk(const std::uint8_t* data, std::size_t n, bool last) {
    const std::size_t capacity = command_.size() - 4;
    command_[1] = last && plan_.flag_last_chunk ? COMMAND_DOWNLOAD_DATA_LAST : COMMAND_DOWNLOAD_DATA;
    // High byte first: a length of 1019 goes as 0x03, 0xFB.
    command_[2] = static_cast<std::uint8_t>(n >> 8);
    command_[3] = static_cast<std::uint8_t>(n & 0xFF);
    std::memcpy(command_.data() + 4, data, n);
    // The buffer still holds the chunk before. After one of 1019 bytes, a last chunk of 100 would
    // otherwise go out with 919 old bytes behind it.
    std::memset(command_.data() + 4 + n, 0, capacity - n);
    const int r = exchange_file_command(handle_, framing_, command_.data(), answer_.data(), plan_.chunk_codes);
    if (r != kOk || !plan_.crc_commands) return r;
    // The device judges the CRC itself; nothing is read back but the status.
    return crc_command(COMMAND_CHUNK_CRC, plan_.crc(data, n));
  }

  int end(const std::uint8_t* image, std::size_t length) {
    if (plan_.crc_commands) return crc_command(COMMAND_DOWNLOAD_DONE, plan_.crc(image, length));
    command_[1] = COMMAND_END_DOWNLOAD;
    return exchange_file_command(handle_, framing_, command_.data(), answer_.data(), kCommandCodes);
  }

 private:
  // {0x01, code, 0x00, 0x02 (a two-byte payload, big-endian), CRC low, CRC high, 0...}
  int crc_command(std::uint8_t code, std::uint16_t crc) {
    // A buffer of its own, so that the bytes after the CRC are zero and not chunk data. A CRC of
    // 0x1234 goes as 0x34, 0x12.
    crc_command_.resize(command_.size(), 0);
    crc_command_[0] = 0x01;
    crc_command_[1] = code;
    crc_command_[3] = 2;
    crc_command_[4] = static_cast<std::uint8_t>(crc & 0xFF);
    crc_command_[5] = static_cast<std::uint8_t>(crc >> 8);
    return exchange_file_command(handle_, framing_, crc_command_.data(), answer_.data(), kCommandCodes);
  }

  hid_handle handle_;
  const image_plan& plan_;
  // Must stay declared above command_ and answer_: members are initialized in declaration order,
  // and both sizes come from it.
  file_framing framing_;
  std::vector<std::uint8_t> command_;
  std::vector<std::uint8_t> crc_command_;
  std::vector<std::uint8_t> answer_;
};

class report_framing_transfer {
 public:
  report_framing_transfer(hid_handle handle, const image_plan& plan) : handle_(handle), plan_(plan) {}

  int start() {
    return send_report_command(handle_, COMMAND_START_DOWNLOAD, plan_.start_parameter, 2, plan_.start_timeout_ms,
                               response_);
  }

  int chunk(const std::uint8_t* data, std::size_t n, bool) {
    std::uint8_t report[kReportSize] = {};
    report[0] = 0x01;
    report[1] = static_cast<std::uint8_t>(kReportDataSize);
    report[2] = COMMAND_DOWNLOAD_DATA;
    report[3] = static_cast<std::uint8_t>(n);
    std::memcpy(report + 4, data, n);
    auto send = [&] { return current_hid().set_output_report(handle_, report, kReportSize) < 0 ? kErrWrite : kOk; };
    auto read = [&](bool) -> int {
      // Repeated for every read, since gathering replaces byte 1 with the received length. The 4
      // expected bytes land in 2 to 5: the status in 3, the CRC low in 4 and high in 5.
      std::memset(response_, 0, sizeof response_);
      response_[1] = 4;
      // Any status but 0 reads as -3 there; the status itself is judged by the exchange.
      const int r = read_status_response(handle_, response_);
      return r == kErrUnspecified ? response_[3] : r;
    };
    int r = exchange_until_final(send, read, plan_.chunk_codes);
    if (r != kOk || !plan_.crc) return r;
    const std::uint16_t crc = plan_.crc(data, n);
    if (response_[4] != (crc & 0xFF) || response_[5] != (crc >> 8)) return kErrUnspecified;
    return kOk;
  }

  int end(const std::uint8_t* image, std::size_t length) {
    const std::uint16_t crc = plan_.crc ? plan_.crc(image, length) : 0;
    // Built here because send_report_command carries only one parameter byte; byte 1 is filled in
    // by send_command_report.
    std::uint8_t report[kReportSize] = {};
    report[0] = 0x01;
    report[2] = COMMAND_DOWNLOAD_DONE;
    report[3] = 0;
    report[4] = 2;
    report[5] = static_cast<std::uint8_t>(crc & 0xFF);
    report[6] = static_cast<std::uint8_t>(crc >> 8);
    response_[1] = 2;
    return send_command_report(handle_, report, response_, plan_.end_timeout_ms);
  }

 private:
  hid_handle handle_;
  const image_plan& plan_;
  std::uint8_t response_[kReportSize] = {};
};

template <class Transfer>
int run(Transfer& t, const image_plan& plan, const std::uint8_t* data, std::size_t length) {
  const char* indent = plan.line_indent ? plan.line_indent : "";
  log_printf("%sPreparing for download...", indent);
  int r = t.start();
  if (r != kOk) return r;
  log_printf("done.\n%sProgress:   0%%", indent);

  std::size_t sent = 0;
  progress_text progress;
  while (sent < length) {
    const std::size_t n = std::min(length - sent, plan.chunk_size);
    r = t.chunk(data + sent, n, sent + n == length);
    if (r != kOk) return r;
    sent += n;
    current_log().write(progress.after(sent, length), true);  // flushed, as log_printf is
    report_transfer(plan.image_index, sent, length);
  }

  r = t.end(data, length);
  if (r != kOk) {
    if (plan.end_failed_line) log_printf("%s", plan.end_failed_line);
    return r;
  }
  log_printf("\n%sDownloading complete\n", indent);
  return kOk;
}

}  // namespace

std::string_view progress_text::after(std::size_t sent, std::size_t length) {
  // 64-bit: sent * 100 leaves the int range above about 21 MiB.
  const int percent = length == 0 ? 100 : static_cast<int>(static_cast<std::uint64_t>(sent) * 100u / length);
  if (percent != percent_) {
    percent_ = percent;
    ++formatted_;
    const int n = std::snprintf(text_, sizeof text_, "\b\b\b\b%3d%%", percent);
    size_ = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof text_ - 1);
  }
  return {text_, size_};
}

int send_image(hid_handle handle, const image_plan& plan, const std::uint8_t* data, std::size_t length) {
  const std::size_t payload = plan.framing == image_framing::report         ? kReportDataSize - 2
                              : plan.framing == image_framing::long_command ? kLongCommandSize - 4
                                                                            : kShortCommandSize - 4;
  if (!handle || (!data && length > 0) || plan.chunk_size == 0 || plan.chunk_size > payload ||
      (plan.crc_commands && !plan.crc))
    return kErrInvalidParameter;
  const fine_timer_scope fine_timers;
  if (plan.framing == image_framing::report) {
    report_framing_transfer t(handle, plan);
    return run(t, plan, data, length);
  }
  file_transfer t(handle, plan);
  return run(t, plan, data, length);
}

}  // namespace zr
