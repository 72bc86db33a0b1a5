// SPDX-License-Identifier: GPL-3.0-or-later
#include "procedures/transfers.hpp"

#include <cstdio>

#include "device/answer.hpp"
#include "device/image_send.hpp"
#include "device/result_codes.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "procedures/container.hpp"

namespace zr {

int download_image(hid_handle handle, int image_index, const std::uint8_t* data, std::size_t length) {
  const image_plan plan{.framing = image_framing::long_command,
                        .chunk_size = kMaxChunkSize,
                        .start_parameter = static_cast<std::uint8_t>(image_index),
                        .image_index = image_index};
  return send_image(handle, plan, data, length);
}

int read_bt_version(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrDeviceNotFound;
  std::uint8_t answer[kLongAnswerSize] = {};
  int r = send_simple_command(device.get(), COMMAND_GET_VERSION, 0, answer);
  // Without a usable buf the exchange still runs and its result is returned.
  if (r == kOk && buf && size > 0) format_version_text(answer + 3, buf, static_cast<std::size_t>(size));
  return r;
}

int read_bt_address(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrDeviceNotFound;
  std::uint8_t answer[kLongAnswerSize] = {};
  int r = send_simple_command(device.get(), COMMAND_GET_BT_ADDRESS, 0, answer);
  // Bytes 3 to 8 are printed in answer order, so 0A 0B 0C 01 02 03 gives "0A0B0C010203". The full
  // text needs a size of 13 with the terminator; a smaller buf gets it cut.
  if (r == kOk && buf && size > 0)
    std::snprintf(buf, static_cast<std::size_t>(size), "%02X%02X%02X%02X%02X%02X", answer[3], answer[4], answer[5],
                  answer[6], answer[7], answer[8]);
  return r;
}

int wait_for_button_hold(hid_handle handle) {
  std::uint8_t answer[kLongAnswerSize] = {};
  for (int poll = 1;; ++poll) {
    int r = send_simple_command(handle, COMMAND_GET_BUTTON_STATE, 0, answer);
    if (r != kOk) return r;
    if (button_held(answer)) return kOk;
    if (poll >= kButtonHoldPolls) return kErrExecute;
    sleep_ms(kPollIntervalMs);
  }
}

int open_two_block_container(const firmware_source* source, std::uint16_t product_id, bool accept_version1,
                             two_block_container& out) {
  int r = verify_container(source);
  // verify_container gives a product ID of 0 or more, or a negative error. A version-1 container
  // yields an error code instead of an ID, so when it is accepted the product comparison below is
  // skipped.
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
  // The vector is resized to the block's exact length, since callers pass buffer.size() on as the
  // image length; one vector can serve blocks of different sizes in turn.
  buffer.resize(blocks.length[i]);
  return read_container_bytes(source, blocks.offset[i], blocks.length[i], buffer.data());
}

int download_two_images(hid_handle handle, const firmware_source* source, const two_block_container& blocks) {
  std::vector<std::uint8_t> image;
  int r = read_block_into(source, blocks, 0, image);
  if (r < 0) return r;
  log_printf("    Downloading BT firmware...\n");
  r = download_image(handle, 0, image.data(), image.size());
  if (r != kOk) return r;

  r = read_block_into(source, blocks, 1, image);
  if (r < 0) return r;
  log_printf("    Downloading Voice prompts...\n");
  return download_image(handle, 1, image.data(), image.size());
}

int apply_and_read_result(device_handle& device, std::uint16_t product_id, std::int64_t drop_ms,
                          const char* applying_line) {
  log_printf("%s", applying_line);
  // device is taken by reference because the restart ends the old connection; the result query
  // below needs the reopened one.
  int r = restart_and_reconnect(device, product_id, file_framing::long_command, ENTER_LOADER_MODE, drop_ms);
  if (r != kOk) return r;

  log_printf("done\n");
  std::uint8_t answer[kLongAnswerSize] = {};
  r = send_simple_command(device.get(), COMMAND_GET_DFU_RESULT, 0, answer);
  if (r != kOk) return r;
  // Only 1 counts as success; another value is logged as a number and becomes kErrUpdateFailure.
  if (answer[3] == 1) return kOk;
  log_printf("result [%d]\n", answer[3]);
  return kErrUpdateFailure;
}

namespace {
service_slot<prompt_sink> g_prompt_sink{nullptr};
}  // namespace

const char* prompt_button_name(prompt_button b) { return b == prompt_button::minus ? "[-]" : "Phone"; }

prompt_sink* set_prompt_sink(prompt_sink* sink) { return g_prompt_sink.set(sink); }
prompt_sink* current_prompt_sink() { return g_prompt_sink.get_or_null(); }

device_prompt::~device_prompt() { hide(); }

void device_prompt::show(prompt_button button) {
  showing_ = true;
  if (prompt_sink* sink = current_prompt_sink()) sink->prompt_shown(button);
}

void device_prompt::hide() {
  // Makes hide() harmless when repeated: the destructor calls it too, and after an explicit hide()
  // no second done message is posted.
  if (showing_) post_done();
}

void device_prompt::post_done() {
  showing_ = false;
  if (prompt_sink* sink = current_prompt_sink()) sink->prompt_ended();
}

}  // namespace zr
