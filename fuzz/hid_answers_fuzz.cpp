// SPDX-License-Identifier: GPL-3.0-or-later
// The three framings' gatherers and the name-record decoder against a headset that answers
// with arbitrary input reports: no answer, however long, short, busy or split, may make a
// reader leave its buffers, loop without end or report success with nothing read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/identity.hpp"
#include "device/link.hpp"
#include "platform/clock.hpp"
#include "platform/hid_backend.hpp"

namespace {

// One device whose every read hands out the next report of the input: a length byte, then
// that many bytes (cut at the input's end). An exhausted input reads as silence.
class scripted_answers final : public zr::hid_backend {
 public:
  scripted_answers(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::vector<zr::hid_interface_info> enumerate(std::uint16_t, std::uint16_t) override {
    return {{"fuzz/0", zr::kVendorId, 0x5410, zr::kVendorUsagePage, zr::kVendorUsage, {}}};
  }
  zr::hid_handle open(const std::string&) override { return reinterpret_cast<zr::hid_handle>(&open_); }
  void close(zr::hid_handle) override {}
  int write(zr::hid_handle, const std::uint8_t*, std::size_t len) override { return static_cast<int>(len); }
  int set_output_report(zr::hid_handle, const std::uint8_t*, std::size_t len) override { return static_cast<int>(len); }
  int read(zr::hid_handle, std::uint8_t* buf, std::size_t len, int) override { return next(buf, len); }
  int get_input_report(zr::hid_handle, std::uint8_t* buf, std::size_t len) override { return next(buf, len); }
  void flush_input(zr::hid_handle) override {}

 private:
  int next(std::uint8_t* buf, std::size_t len) {
    if (at_ >= size_) return 0;
    std::size_t n = data_[at_++];
    if (n == 0xFF) return zr::kHidGone;
    n = std::min<std::size_t>({n, size_ - at_, len});
    std::memcpy(buf, data_ + at_, n);
    at_ += n;
    return static_cast<int>(n);
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  int open_ = 0;
};

void check_code(int r) {
  if (r > 0 || r < -30) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  zr::virtual_clock clock;
  zr::scoped_clock clock_guard(clock);
  scripted_answers answers(data + 1, size - 1);
  zr::scoped_hid_backend hid_guard(answers);
  zr::device_handle device(zr::open_product(0x5410));
  if (!device) std::abort();
  // The first byte picks the reader, so one corpus serves them all.
  switch (data[0] % 5) {
    case 0: {
      std::uint8_t command[zr::kLongCommandSize] = {0x01, 0x01};
      std::uint8_t answer[zr::kLongAnswerSize] = {};
      check_code(zr::exchange_long_command(device.get(), command, answer));
      break;
    }
    case 1: {
      std::uint8_t command[zr::kShortCommandSize] = {0x01, 0x01};
      std::uint8_t answer[zr::kShortAnswerSize] = {};
      check_code(zr::exchange_short_command(device.get(), command, answer));
      break;
    }
    case 2: {
      std::uint8_t report[zr::kReportSize] = {0x01, 0x3C, 0x01};
      std::uint8_t status[zr::kReportSize] = {};
      status[1] = data[0] / 5 % zr::kReportSize;  // the expected length, any value
      check_code(zr::send_command_report(device.get(), report, status, 500));
      break;
    }
    case 3: {
      std::uint8_t status[zr::kReportSize] = {};
      status[1] = data[0] / 5 % zr::kReportSize;
      check_code(zr::read_status_response(device.get(), status));
      break;
    }
    default: {
      device = zr::device_handle();
      if (const char* name = zr::query_device_name(0x5410)) {
        // The name is a terminated text inside its buffer.
        if (std::strlen(name) >= 64) std::abort();
      }
      break;
    }
  }
  return 0;
}
