#include "procedures/zr_update.hpp"

#include <vector>

#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "procedures/transfers.hpp"

namespace zr {

namespace {

inline constexpr std::int64_t kDropOffMs = 5000;  // after the headset has been told to leave the bus

int download_both_images(hid_handle handle, const firmware_source* source, const two_block_container& blocks) {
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

// Applies the images, waits for the restarted headset and asks it for the result.
int apply_and_read_result(std::uint16_t product_id, device_handle& device) {
  log_printf("  Applying firmware...");
  std::uint8_t answer[kLongAnswerSize] = {};
  int r = send_simple_command(device.get(), ENTER_LOADER_MODE, 0, answer);
  if (r != kOk) return r;

  device.reset();
  sleep_ms(kDropOffMs);
  device = wait_for_reconnect(product_id);
  if (!device) return kErrDeviceNotFound;

  log_printf("done\n");
  r = send_simple_command(device.get(), COMMAND_GET_DFU_RESULT, 0, answer);
  if (r != kOk) return r;
  if (answer[3] == 1) return kOk;
  log_printf("result [%d]\n", answer[3]);
  return kErrUpdateFailure;
}

}  // namespace

bool is_builtin_zr_product(std::uint16_t product_id) {
  return product_id == 0x5410 || product_id == 0x5412 || product_id == 0x5414 || product_id == 0x5418;
}

int update_firmware_hd03(std::uint16_t product_id, const firmware_source* source) {
  two_block_container blocks;
  int r = open_two_block_container(source, product_id, true, blocks);
  if (r < 0) return r;

  device_handle device(open_product(product_id));
  if (!device) return kErrDeviceNotFound;

  log_printf("  Changing mode to download...");
  std::uint8_t answer[kLongAnswerSize] = {};
  // The headset may drop off before it answers; the answer is not needed.
  (void)send_simple_command(device.get(),
                            is_builtin_zr_product(product_id) ? COMMAND_DOWNLOAD_MODE : COMMAND_GET_BUTTON_STATE, 0,
                            answer);
  device.reset();
  sleep_ms(kDropOffMs);
  device = wait_for_reconnect(product_id);
  if (!device) return kErrDeviceNotFound;
  log_printf("done\n");
  log_printf("  Downloading...\n");

  r = download_both_images(device.get(), source, blocks);
  if (r != kOk) return r;
  return apply_and_read_result(product_id, device);
}

int update_firmware_hd15(std::uint16_t product_id, const firmware_source* source) {
  two_block_container blocks;
  int r = open_two_block_container(source, product_id, true, blocks);
  if (r < 0) return r;

  device_handle device(open_product(product_id));
  if (!device) return kErrDeviceNotFound;
  log_printf("  Downloading...\n");

  r = download_both_images(device.get(), source, blocks);
  if (r != kOk) return r;

  std::uint8_t answer[kLongAnswerSize] = {};
  r = send_simple_command(device.get(), COMMAND_GET_BUTTON_STATE, 0, answer);
  if (r != kOk) return r;
  if (answer[3] == 0) {
    log_printf("  Press and hold the button.");
    r = wait_for_button_hold(device.get());
    if (r != kOk) return r;
    log_printf(" OK. Please hold it until update completes\n");
  }
  return apply_and_read_result(product_id, device);
}

}  // namespace zr
