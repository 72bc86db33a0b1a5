// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One family's table of the operations the updater calls. A null slot is an operation the
// family does not support; callers test the slot first.
#include <cstddef>
#include <cstdint>

namespace zr {

// The firmware handed to an update procedure: a local file when file_path is set, else bytes.
struct firmware_source {
  const char* file_path = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

using text_reader_fn = int (*)(std::uint16_t product_id, char* buf, int size);
using update_fn = int (*)(std::uint16_t product_id, const firmware_source* source);

// The slots keep their numbers of the device library's 65-slot layout. Slot 5 and slots 7-64
// hold the families' test operations, which this program never calls, so they are not carried.
struct device_handler {
  text_reader_fn read_model_name = nullptr;      // 0
  text_reader_fn read_version = nullptr;         // 1
  text_reader_fn read_bt_version = nullptr;      // 2
  text_reader_fn read_module_version = nullptr;  // 3
  text_reader_fn read_bt_address = nullptr;      // 4
  update_fn update_firmware = nullptr;           // 6
};

// The buffer sizes the updater passes to the text slots.
inline constexpr int kModelNameBufferSize = 128;
inline constexpr int kTextSlotBufferSize = 256;

}  // namespace zr
