// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/readout/text_version.hpp"

#include <string>

#include "device/exchange.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "families/readout/packets.hpp"
#include "procedures/text_slot.hpp"

namespace zr {

int read_text_version(std::uint16_t product_id, char* buf, int size) {
  device_handle device(open_product(product_id));
  if (!device) return kErrDeviceNotFound;
  // Zeroed, so that bytes the exchange leaves unwritten end the text.
  std::uint8_t answer[kLongAnswerSize] = {};
  const int r = send_simple_command(device.get(), COMMAND_GET_VERSION, 0, answer);
  if (r == kOk) write_text_slot("v" + std::string(readout_packets::text_version_answer::text(answer)), buf, size);
  return r;
}

}  // namespace zr
