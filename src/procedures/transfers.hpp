// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Transfers and reads that many headset families share: the long-framing image download, the
// standard version and address reads, and the pieces every update procedure is built from
// (the button hold, the two-block container, the device prompt). The exchange, the chunked
// send and the restart wait they use are the device link's (exchange, image_send, reconnect).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/exchange.hpp"
#include "device/link.hpp"
#include "device/reconnect.hpp"
#include "platform/hid_backend.hpp"
#include "procedures/device_handler.hpp"
#include "procedures/prompt_sink.hpp"

namespace zr {

inline constexpr std::size_t kMaxChunkSize = 1019;  // long-command payload

inline constexpr std::uint8_t COMMAND_GET_BUTTON_STATE = 0x0D;
inline constexpr std::uint8_t COMMAND_DOWNLOAD_MODE = 0x0E;

// Downloads one image over an open handle with the long framing: the start command (0x05), one
// data command (0x06) per chunk of at most 1019 bytes, and the end command (0x07) repeating the
// last chunk. Returns 0, -2 (start or end refused), -3 (a chunk refused), -5 or -6.
int download_image(hid_handle handle, int image_index, const std::uint8_t* data, std::size_t length);

// Slot readers over command 0x01 and 0x02. The text is cut to size bytes, terminator included.
int read_bt_version(std::uint16_t product_id, char* buf, int size);
int read_bt_address(std::uint16_t product_id, char* buf, int size);

// The button check's hold loop: queries 0x0D until answer byte 3 is not 0, 1 s apart, at most
// kButtonHoldPolls times. Returns 0, the failing exchange's result, or -9 at the bound.
int wait_for_button_hold(hid_handle handle);

// The first two container blocks, read into one buffer that is reused for each.
struct two_block_container {
  std::uint32_t offset[2] = {0, 0};
  std::uint32_t length[2] = {0, 0};
};

// Verifies the container for a two-image family and reads its first two entries. A version-1
// container is accepted without a product check when accept_version1 is set. Returns 0 or the
// failure (-11, -12, -13, -14).
int open_two_block_container(const firmware_source* source, std::uint16_t product_id, bool accept_version1,
                             two_block_container& out);

// Reads block i of the container into buffer (resized to its length).
int read_block_into(const firmware_source* source, const two_block_container& blocks, int i,
                    std::vector<std::uint8_t>& buffer);

// The two-image download: block 0 as the Bluetooth firmware (image 0), then block 1 as the
// voice prompts (image 1), in one buffer. Returns 0, a container reader's or download_image's
// failure.
int download_two_images(hid_handle handle, const firmware_source* source, const two_block_container& blocks);

// The end of the long-framing procedures: applying_line, ENTER_LOADER_MODE, the restart
// (drop_ms, then the bounded wait), "done", and COMMAND_GET_DFU_RESULT, whose answer byte 3 is
// 1 on success. Returns 0, the failing exchange's result, -1 when the headset does not come
// back, or -15 after printing "result [%d]" with another byte.
int apply_and_read_result(device_handle& device, std::uint16_t product_id, std::int64_t drop_ms,
                          const char* applying_line = "  Applying firmware...");

// The press-and-hold prompt, told to the process's prompt sink. Whatever path leaves the procedure, a prompt
// that is still showing is hidden when the guard goes out of scope.
class device_prompt {
 public:
  device_prompt() = default;
  ~device_prompt();
  device_prompt(const device_prompt&) = delete;
  device_prompt& operator=(const device_prompt&) = delete;

  void show(prompt_button button);
  void hide();       // tells the prompt's end when the prompt is showing
  void post_done();  // tells the prompt's end whether or not the prompt is showing
  bool showing() const { return showing_; }

 private:
  bool showing_ = false;
};

}  // namespace zr
