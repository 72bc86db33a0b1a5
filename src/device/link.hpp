// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding the headset among the HID interfaces and exchanging commands with it in the long,
// short and report framings. Plain functions; every call enumerates again and keeps no state.
#include <cstddef>
#include <cstdint>

#include "platform/hid_backend.hpp"
#include "zr/build_config.hpp"

namespace zr {

inline constexpr std::uint16_t kVendorId = build::kVendorId;

inline constexpr std::size_t kPathSize = 260;  // one path slot, terminator included
inline constexpr int kMaxListedPaths = 10;
inline constexpr std::uint16_t kVendorUsagePage = 0xFF00;
inline constexpr std::uint16_t kVendorUsage = 1;

// Companion IDs the scan skips, in the order they are tested.
inline constexpr std::uint16_t kCompanionProductIds[] = {0x3120, 0x3220, 0x4210, 0x3160, 0x6501, 0x6511, 0x33F0};
bool is_companion_product(std::uint16_t product_id);

// Discovery.
std::uint16_t find_any_product();
int find_device_path(char* path /* kPathSize or null */, std::uint16_t product_id);
int list_device_paths(char* paths /* kMaxListedPaths * kPathSize or null */, std::uint16_t product_id);
int open_device_handles(hid_handle* handles /* kMaxListedPaths */, std::uint16_t product_id);

// Opens the product's vendor collection as every device operation does; null when it is not
// present or cannot be opened.
hid_handle open_product(std::uint16_t product_id);

// Closes a handle from open_product or open_device_handles when it goes out of scope.
class device_handle {
 public:
  device_handle() = default;
  explicit device_handle(hid_handle h) : h_(h) {}
  ~device_handle() { reset(); }
  device_handle(device_handle&& o) noexcept : h_(o.release()) {}
  device_handle& operator=(device_handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.release();
    }
    return *this;
  }
  device_handle(const device_handle&) = delete;
  device_handle& operator=(const device_handle&) = delete;

  hid_handle get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  hid_handle release() {
    hid_handle h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(hid_handle h = nullptr) {
    if (h_) current_hid().close(h_);
    h_ = h;
  }

 private:
  hid_handle h_ = nullptr;
};

// Framings.
inline constexpr std::size_t kLongCommandSize = 1023;
inline constexpr std::size_t kLongAnswerSize = 67;
inline constexpr std::size_t kShortCommandSize = 65;
inline constexpr std::size_t kShortAnswerSize = 65;
inline constexpr std::size_t kReportSize = 62;
inline constexpr std::size_t kReportDataSize = 60;
inline constexpr std::uint8_t kStatusDone = 0;
inline constexpr std::uint8_t kStatusBusy = 1;

// Bounds this project adds to waits the device could otherwise stretch for ever.
inline constexpr int kFramingReadTimeoutMs = 60'000;   // one long/short read with no answer
inline constexpr int kMaxBusyAnswers = 20'000;         // busy answers in one exchange, every framing
inline constexpr int kReconnectPolls = 115;            // a restarted device coming back
inline constexpr int kButtonHoldPolls = 300;           // the user pressing and holding a button
inline constexpr std::int64_t kPollIntervalMs = 1000;  // between the polls of both waits

// The report framing's own poll limits: input-report polls after a busy answer, and the polls
// of read_status_response.
inline constexpr int kPollsAfterBusy = 20'000;
inline constexpr int kStatusResponsePolls = 1'000;

int exchange_long_command(hid_handle handle, const std::uint8_t* command /* 1023 */, std::uint8_t* answer /* 67 */);
int exchange_short_command(hid_handle handle, const std::uint8_t* command /* 65 */, std::uint8_t* answer /* 65 */);
int send_command_report(hid_handle handle, std::uint8_t* command_report /* 62 */,
                        std::uint8_t* status_response /* 62, byte 1 = expected length */, int timeout_ms);
int read_status_response(hid_handle handle, std::uint8_t* status_response /* 62, byte 1 = expected length */);

// Command codes shared by the families.
inline constexpr std::uint8_t COMMAND_GET_VERSION = 0x01;
inline constexpr std::uint8_t COMMAND_GET_BT_ADDRESS = 0x02;
inline constexpr std::uint8_t COMMAND_READ_RECORD = 0x03;
inline constexpr std::uint8_t COMMAND_START_DOWNLOAD = 0x05;
inline constexpr std::uint8_t COMMAND_DOWNLOAD_DATA = 0x06;
inline constexpr std::uint8_t COMMAND_END_DOWNLOAD = 0x07;  // named COMMAND_VERIFY by the later families
inline constexpr std::uint8_t COMMAND_VERIFY = 0x07;
inline constexpr std::uint8_t COMMAND_DOWNLOAD_DATA_LAST = 0x0E;
inline constexpr std::uint8_t COMMAND_CHUNK_CRC = 0x5A;      // long framing: the CRC of the chunk just sent
inline constexpr std::uint8_t COMMAND_DOWNLOAD_DONE = 0x5B;  // the end of a block, with the block's CRC
inline constexpr std::uint8_t ENTER_LOADER_MODE = 0x08;
inline constexpr std::uint8_t COMMAND_GET_DFU_RESULT = 0x0A;

// The version result layout (major, minor, kind, third, build) as text, into buf of size
// bytes (always terminated when size > 0). Returns the length written.
int format_version_text(const std::uint8_t* five, char* buf, std::size_t size);

}  // namespace zr
