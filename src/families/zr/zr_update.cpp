// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/zr/zr_update.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "device/answer.hpp"
#include "device/link.hpp"
#include "device/reconnect.hpp"
#include "device/result_codes.hpp"
#include "platform/log.hpp"
#include "procedures/transfers.hpp"

namespace zr {

namespace {

inline constexpr std::int64_t kDropOffMs = 5000;  // after the headset has been told to leave the bus

}  // namespace

bool is_builtin_zr_product(std::uint16_t product_id) {
  return std::find(std::begin(kBuiltinZrProducts), std::end(kBuiltinZrProducts), product_id) !=
         std::end(kBuiltinZrProducts);
}

int update_firmware_hd03(std::uint16_t product_id, const firmware_source* source) {
  two_block_container blocks;
  int r = open_two_block_container(source, product_id, true, blocks);
  if (r < 0) return r;

  device_handle device(open_product(product_id));
  if (!device) return kErrDeviceNotFound;

  log_printf("  Changing mode to download...");
  // The headset may drop off before it answers; the answer is not needed.
  r = restart_and_reconnect(device, product_id, file_framing::long_command,
                            is_builtin_zr_product(product_id) ? COMMAND_DOWNLOAD_MODE : COMMAND_GET_BUTTON_STATE,
                            kDropOffMs, true);
  if (r != kOk) return r;
  log_printf("done\n");
  log_printf("  Downloading...\n");

  r = download_two_images(device.get(), source, blocks);
  if (r != kOk) return r;
  return apply_and_read_result(device, product_id, kDropOffMs);
}

int update_firmware_hd15(std::uint16_t product_id, const firmware_source* source) {
  two_block_container blocks;
  int r = open_two_block_container(source, product_id, true, blocks);
  if (r < 0) return r;

  device_handle device(open_product(product_id));
  if (!device) return kErrDeviceNotFound;
  log_printf("  Downloading...\n");

  r = download_two_images(device.get(), source, blocks);
  if (r != kOk) return r;

  std::uint8_t answer[kLongAnswerSize] = {};
  r = send_simple_command(device.get(), COMMAND_GET_BUTTON_STATE, 0, answer);
  if (r != kOk) return r;
  if (!button_held(answer)) {
    log_printf("  Press and hold the button.");
    r = wait_for_button_hold(device.get());
    if (r != kOk) return r;
    log_printf(" OK. Please hold it until update completes\n");
  }
  return apply_and_read_result(device, product_id, kDropOffMs);
}

}  // namespace zr
