// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/reconnect.hpp"

#include "device/result_codes.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"

namespace zr {

bool wait_for_reconnect_with(const std::function<bool()>& try_open) {
  for (int poll = 0; poll < kReconnectPolls; ++poll) {
    if (try_open()) return true;
    sleep_ms(kPollIntervalMs);
    log_printf(".");
  }
  return false;
}

device_handle wait_for_reconnect(std::uint16_t product_id) {
  device_handle device;
  wait_for_reconnect_with([&] {
    device = device_handle(open_product(product_id));
    return static_cast<bool>(device);
  });
  return device;
}

int reconnect_after_restart(device_handle& device, std::uint16_t product_id, std::int64_t drop_ms,
                            const std::function<void()>& on_dropped) {
  // From here on the old handle is gone; if the device does not return, device is left empty.
  device.reset();
  sleep_ms(drop_ms);
  if (on_dropped) on_dropped();
  device = wait_for_reconnect(product_id);
  return device ? kOk : kErrDeviceNotFound;
}

int restart_and_reconnect(device_handle& device, std::uint16_t product_id, file_framing f, std::uint8_t code,
                          std::int64_t drop_ms, bool ignore_answer) {
  std::uint8_t answer[kLongAnswerSize] = {};
  const int r = send_simple_command(device.get(), code, 0, answer, f);
  // This return leaves the old handle open in device.
  if (r != kOk && !ignore_answer) return r;
  return reconnect_after_restart(device, product_id, drop_ms);
}

}  // namespace zr
