#include "procedures/transfers.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/result_codes.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "platform/progress.hpp"
#include "platform/window_message.hpp"
#include "procedures/container.hpp"

namespace zr {

namespace {

// One data chunk's exchange. Unlike exchange_long_command, a refused chunk is -3, and a busy
// answer is read again with its status preset so that a failed re-read cannot pass as success.
int exchange_chunk(hid_handle handle, const std::uint8_t* command, std::uint8_t* answer) {
  hid_backend& hid = current_hid();
  if (hid.write(handle, command, kLongCommandSize) <= 0) return kErrWrite;
  answer[2] = 0xFF;
  if (hid.read(handle, answer, kLongAnswerSize, kFramingReadTimeoutMs) <= 0) return kErrRead;
  int busy = 0;
  while (answer[2] == kStatusBusy) {
    if (++busy >= kMaxBusyAnswers) return kErrRead;
    answer[2] = 0xFF;
    hid.read(handle, answer, kLongAnswerSize, kFramingReadTimeoutMs);
  }
  return answer[2] == kStatusDone ? kOk : kErrUnspecified;
}

}  // namespace

int download_image(hid_handle handle, int image_index, const std::uint8_t* data, std::size_t length) {
  std::vector<std::uint8_t> command(kLongCommandSize, 0);
  std::uint8_t answer[kLongAnswerSize] = {};

  log_printf("      Preparing for download...");
  command[0] = 0x01;
  command[1] = COMMAND_START_DOWNLOAD;
  command[2] = static_cast<std::uint8_t>(image_index);
  int r = exchange_long_command(handle, command.data(), answer);
  if (r != kOk) return r;
  log_printf("done.\n      Progress:   0%%");

  // Bytes 2 onward of the end command repeat the last chunk; with no chunk they stay 0.
  command[2] = 0;
  std::size_t sent = 0;
  while (sent < length) {
    std::size_t chunk = std::min(length - sent, kMaxChunkSize);
    command[1] = COMMAND_DOWNLOAD_DATA;
    command[2] = static_cast<std::uint8_t>(chunk >> 8);
    command[3] = static_cast<std::uint8_t>(chunk & 0xFF);
    std::memcpy(command.data() + 4, data + sent, chunk);
    std::memset(command.data() + 4 + chunk, 0, kMaxChunkSize - chunk);
    r = exchange_chunk(handle, command.data(), answer);
    if (r != kOk) return r;
    sent += chunk;
    // 64-bit: sent * 100 leaves the int range above about 21 MiB.
    int percent = static_cast<int>(static_cast<std::uint64_t>(sent) * 100u / length);
    log_printf("\b\b\b\b%3d%%", percent);
    report_transfer(image_index, sent, length);
  }

  command[1] = COMMAND_END_DOWNLOAD;
  r = exchange_long_command(handle, command.data(), answer);
  if (r != kOk) return r;
  log_printf("\n      Downloading complete\n");
  return kOk;
}

int send_simple_command(hid_handle handle, std::uint8_t code, std::uint8_t param, std::uint8_t* answer) {
  std::uint8_t command[kLongCommandSize] = {};
  command[0] = 0x01;
  command[1] = code;
  command[2] = param;
  return exchange_long_command(handle, command, answer);
}

int read_bt_version(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrDeviceNotFound;
  std::uint8_t answer[kLongAnswerSize] = {};
  int r = send_simple_command(device.get(), COMMAND_GET_VERSION, 0, answer);
  if (r == kOk && buf && size > 0) format_version_text(answer + 3, buf, static_cast<std::size_t>(size));
  return r;
}

int read_bt_address(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrDeviceNotFound;
  std::uint8_t answer[kLongAnswerSize] = {};
  int r = send_simple_command(device.get(), COMMAND_GET_BT_ADDRESS, 0, answer);
  if (r == kOk && buf && size > 0)
    std::snprintf(buf, static_cast<std::size_t>(size), "%02X%02X%02X%02X%02X%02X", answer[3], answer[4], answer[5],
                  answer[6], answer[7], answer[8]);
  return r;
}

device_handle wait_for_reconnect(std::uint16_t product_id) {
  for (int poll = 0; poll < kReconnectPolls; ++poll) {
    device_handle device(open_product(product_id));
    if (device) return device;
    sleep_ms(kPollIntervalMs);
    log_printf(".");
  }
  return device_handle();
}

int wait_for_button_hold(hid_handle handle) {
  std::uint8_t answer[kLongAnswerSize] = {};
  for (int poll = 1;; ++poll) {
    int r = send_simple_command(handle, COMMAND_GET_BUTTON_STATE, 0, answer);
    if (r != kOk) return r;
    if (answer[3] != 0) return kOk;
    if (poll >= kButtonHoldPolls) return kErrExecute;
    sleep_ms(kPollIntervalMs);
  }
}

int open_two_block_container(const firmware_source* source, std::uint16_t product_id, bool accept_version1,
                             two_block_container& out) {
  int r = verify_container(source);
  if (r < 0 && !(r == kErrFileVersion1 && accept_version1)) return r;
  if (r >= 0 && r != product_id) return kErrProductMismatch;
  // A container with fewer blocks than the family downloads would send zero-filled or
  // unchecked entries.
  container_header header;
  r = read_container_header(source, header);
  if (r < 0) return r;
  if (header.block_count < 2) return kErrInvalidFirmware;
  block_entry entries[2];
  r = read_block_table(source, entries, 2);
  if (r < 0) return r;
  for (int i = 0; i < 2; ++i) {
    out.offset[i] = entries[i].offset;
    out.length[i] = entries[i].length;
  }
  return kOk;
}

int read_block_into(const firmware_source* source, const two_block_container& blocks, int i,
                    std::vector<std::uint8_t>& buffer) {
  buffer.resize(blocks.length[i]);
  return read_container_bytes(source, blocks.offset[i], blocks.length[i], buffer.data());
}

device_prompt::~device_prompt() { hide(); }

void device_prompt::show(int button) {
  showing_ = true;
  if (window_id w = prompt_window()) post_message(w, UM_DEVICE_PROMPT, button, 0);
}

void device_prompt::hide() {
  if (showing_) post_done();
}

void device_prompt::post_done() {
  showing_ = false;
  if (window_id w = prompt_window()) post_message(w, UM_DEVICE_PROMPT_DONE, 0, 0);
}

}  // namespace zr
