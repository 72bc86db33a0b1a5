#include "procedures/transfers_v2.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "platform/log.hpp"
#include "platform/progress.hpp"

namespace zr {

namespace {

struct framing {
  std::size_t command_size;
  std::size_t answer_size;
  std::size_t chunk_size;
  bool flag_last;  // the last chunk goes as 0x0E
  int (*exchange)(hid_handle, const std::uint8_t*, std::uint8_t*);
};

constexpr framing kLong{kLongCommandSize, kLongAnswerSize, kFlaggedChunkSize, true, exchange_long_command};
constexpr framing kShort{kShortCommandSize, kShortAnswerSize, kShortChunkSize, false, exchange_short_command};

// One chunk: a refused chunk is -3 rather than the command's -2. Only the first read must
// bring an answer; a failed re-read after busy leaves the preset 0xFF, a failing status (-3).
int exchange_chunk(hid_handle handle, const framing& f, const std::uint8_t* command, std::uint8_t* answer) {
  hid_backend& hid = current_hid();
  if (hid.write(handle, command, f.command_size) <= 0) return kErrWrite;
  answer[2] = 0xFF;
  if (hid.read(handle, answer, f.answer_size, kFramingReadTimeoutMs) <= 0) return kErrRead;
  for (int busy = 0; answer[2] == kStatusBusy;) {
    if (++busy >= kMaxBusyAnswers) return kErrRead;
    answer[2] = 0xFF;
    hid.read(handle, answer, f.answer_size, kFramingReadTimeoutMs);
  }
  return answer[2] == kStatusDone ? kOk : kErrUnspecified;
}

// Runs the transfer up to the verify command, which is left ready in command.
int send_chunks(hid_handle handle, const framing& f, const std::uint8_t* data, std::size_t length, int image_index,
                std::vector<std::uint8_t>& command) {
  std::vector<std::uint8_t> answer(f.answer_size, 0);
  command.assign(f.command_size, 0);
  log_printf("      Preparing for download...");
  command[0] = 0x01;
  command[1] = COMMAND_START_DOWNLOAD;
  int r = f.exchange(handle, command.data(), answer.data());
  if (r != kOk) return r;
  log_printf("done.\n      Progress:   0%%");

  std::size_t sent = 0;
  while (sent < length) {
    const std::size_t n = std::min(length - sent, f.chunk_size);
    const bool last = sent + n == length;
    command[1] = last && f.flag_last ? COMMAND_DOWNLOAD_DATA_LAST : COMMAND_DOWNLOAD_DATA;
    command[2] = static_cast<std::uint8_t>(n >> 8);
    command[3] = static_cast<std::uint8_t>(n & 0xFF);
    std::memcpy(command.data() + 4, data + sent, n);
    std::memset(command.data() + 4 + n, 0, f.chunk_size - n);
    r = exchange_chunk(handle, f, command.data(), answer.data());
    if (r != kOk) return r;
    sent += n;
    log_printf("\b\b\b\b%3d%%", static_cast<int>(static_cast<std::uint64_t>(sent) * 100u / length));
    report_transfer(image_index, sent, length);
  }
  // Bytes 2 onward repeat the last chunk; with no chunk they are still 0.
  command[1] = COMMAND_VERIFY;
  return kOk;
}

}  // namespace

int download_flagged_image(hid_handle handle, const std::uint8_t* data, std::size_t length, int image_index) {
  std::vector<std::uint8_t> command;
  int r = send_chunks(handle, kLong, data, length, image_index, command);
  if (r != kOk) return r;
  std::uint8_t answer[kLongAnswerSize] = {};
  r = exchange_long_command(handle, command.data(), answer);
  if (r != kOk) return r;
  log_printf("\n      Downloading complete\n");
  return kOk;
}

int download_short_image(hid_handle handle, const std::uint8_t* data, std::size_t length, int image_index) {
  std::vector<std::uint8_t> command;
  int r = send_chunks(handle, kShort, data, length, image_index, command);
  if (r != kOk) return r;
  std::uint8_t answer[kShortAnswerSize] = {};
  r = exchange_short_command(handle, command.data(), answer);
  if (r != kOk) {
    log_printf("\n      COMMAND_VERIFY error??\n");
    return r;
  }
  log_printf("\n      Downloading complete\n");
  return kOk;
}

}  // namespace zr
