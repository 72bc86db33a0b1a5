/*
 * Describes the table through which the code of one product family is reached, with the function
 * types of its slots and the buffer sizes for text. A product_record points at such a table, so
 * products can share one, as 0x5410 and 0x5418 do. Every slot takes the product ID first, which
 * tells a shared function which product it works on. Results travel through pointers the caller
 * supplies, and the int returned is separate from them. Slots start as null, so a table holds only
 * what was put into it.
 */
#pragma once
// One family's operations: 65 function slots in a fixed order. A null slot is an operation
// the family does not support; callers test the slot first.
#include <cstddef>
#include <cstdint>

#include "platform/hid_backend.hpp"

namespace zr {

// The firmware handed to an update procedure: a local file when file_path is set, else bytes.
struct firmware_source {
  // The struct owns neither the path nor the bytes, so both must stay alive until the update
  // procedure is done with them.
  const char* file_path = nullptr;
  const std::uint8_t* data = nullptr;
  // The length of data in bytes. A default source names no file and holds no bytes.
  std::size_t size = 0;
};

using text_reader_fn = int (*)(std::uint16_t product_id, char* buf, int size);
using update_fn = int (*)(std::uint16_t product_id, const firmware_source* source);
using update_on_handle_fn = int (*)(std::uint16_t product_id, const firmware_source* source, hid_handle handle);
using handle_text_fn = int (*)(std::uint16_t product_id, hid_handle handle, char* buf, int size);
using handle_step_fn = int (*)(std::uint16_t product_id, hid_handle handle);
using int_command_fn = int (*)(std::uint16_t product_id, int value);
using command_fn = int (*)(std::uint16_t product_id);
using int_text_command_fn = int (*)(std::uint16_t product_id, int value, const char* text);
using text_out_fn = int (*)(std::uint16_t product_id, char* out);
using int16_reader_fn = int (*)(std::uint16_t product_id, std::int16_t* out);
using flags_formatter_fn = int (*)(std::uint16_t product_id, char* buf, int size, unsigned flags);
using uint_command_fn = int (*)(std::uint16_t product_id, unsigned value);
using two_int_command_fn = int (*)(std::uint16_t product_id, int a, int b);
using record_reader_fn = int (*)(std::uint16_t product_id, void* record);
using value_text_fn = int (*)(std::uint16_t product_id, int value, char* buf, int size);
using counter_formatter_fn = int (*)(std::uint16_t product_id, char* buf, int size, const std::uint8_t* data, int count);
using int32_reader_fn = int (*)(std::uint16_t product_id, int* out);
using opaque_fn = int (*)(std::uint16_t product_id, ...);  // test operations with family-specific results

// The number beside a slot is its position, counted from 0. Many neighbours have the same type, so
// two swapped slots still compile and the wrong operation would run.
struct device_handler {
  // Slots the updater calls.
  text_reader_fn read_model_name = nullptr;      // 0
  text_reader_fn read_version = nullptr;         // 1
  text_reader_fn read_bt_version = nullptr;      // 2
  text_reader_fn read_module_version = nullptr;  // 3
  text_reader_fn read_bt_address = nullptr;      // 4
  // Slots of the families' test operations, never called by the updater.
  text_reader_fn read_info_text = nullptr;             // 5
  // Slots 6 to 8 share one type and differ only in position; each gets the firmware as a
  // firmware_source.
  update_fn update_firmware = nullptr;                 // 6 (called by the updater)
  update_fn update_raw_firmware = nullptr;             // 7
  update_fn update_module_firmware = nullptr;          // 8
  // Slots 9 to 15 work on a handle the caller passes in, next to the product ID, while slots 6 to
  // 8 get no handle.
  update_on_handle_fn update_firmware_on_handle = nullptr;  // 9
  handle_text_fn read_version_on_handle = nullptr;     // 10
  handle_text_fn read_bt_address_on_handle = nullptr;  // 11
  // Slots 12 to 15 have no buffer, so the returned int is all that the caller learns from them.
  handle_step_fn start_download_on_handle = nullptr;   // 12
  handle_step_fn end_download_on_handle = nullptr;     // 13
  handle_step_fn apply_on_handle = nullptr;            // 14
  handle_step_fn read_result_on_handle = nullptr;      // 15
  int_command_fn command_0b = nullptr;                 // 16
  int_command_fn command_09 = nullptr;                 // 17
  command_fn test_command_18 = nullptr;                // 18
  int_command_fn command_46 = nullptr;                 // 19
  int_command_fn mesh_reset = nullptr;                 // 20
  int_command_fn mesh_transmit_test = nullptr;         // 21
  command_fn command_43_44 = nullptr;                  // 22
  command_fn command_47 = nullptr;                     // 23
  int_command_fn trigger_word_test = nullptr;          // 24
  int_text_command_fn link_quality = nullptr;          // 25
  // Slots 26 and 27 are not told the size of the buffer, so the caller must know beforehand how
  // much the family writes.
  text_out_fn test_two_numbers_26 = nullptr;           // 26
  text_out_fn test_two_numbers_27 = nullptr;           // 27
  int16_reader_fn readout_28 = nullptr;                // 28
  command_fn command_4a = nullptr;                     // 29
  int16_reader_fn readout_60 = nullptr;                // 30
  flags_formatter_fn format_input_signals = nullptr;   // 31
  uint_command_fn command_61 = nullptr;                // 32
  two_int_command_fn command_62 = nullptr;             // 33
  uint_command_fn command_63 = nullptr;                // 34
  // The untyped pointer carries neither size nor layout; the caller must pass the record that this
  // family's function fills.
  record_reader_fn command_69 = nullptr;               // 35
  value_text_fn command_64 = nullptr;                  // 36
  // Here size belongs to the output buffer and count to the input data; both are int, so the
  // compiler does not notice a swap.
  counter_formatter_fn format_motion_counters = nullptr;  // 37
  int16_reader_fn readout_65 = nullptr;                // 38
  value_text_fn command_66 = nullptr;                  // 39
  counter_formatter_fn format_key_counters = nullptr;  // 40
  value_text_fn command_67 = nullptr;                  // 41
  counter_formatter_fn format_jog_counters = nullptr;  // 42
  command_fn command_0c = nullptr;                     // 43
  // This slot writes a full int, while the readout slots write 16 bits.
  int32_reader_fn command_68 = nullptr;                // 44
  command_fn command_d9 = nullptr;                     // 45
  // Reading writes 16 bits through a pointer, while setting takes a plain int.
  int16_reader_fn read_prompt_language = nullptr;      // 46
  int_command_fn set_prompt_language = nullptr;        // 47
  command_fn command_f0 = nullptr;                     // 48
  int16_reader_fn readout_70 = nullptr;                // 49
  // With a variadic type the compiler checks no argument after the product ID. Small integers are
  // promoted to int, and callers must pass just the types that the family's function reads.
  opaque_fn command_70_a = nullptr;                    // 50
  opaque_fn command_70_b = nullptr;                    // 51
  opaque_fn block_operation_52 = nullptr;              // 52
  command_fn command_cd = nullptr;                     // 53
  opaque_fn block_operation_54 = nullptr;              // 54
  opaque_fn block_operation_55 = nullptr;              // 55
  opaque_fn block_operation_56 = nullptr;              // 56
  // This has the type of command_67 in slot 41 but is a slot of its own, so each needs its own
  // null test.
  value_text_fn command_67_b = nullptr;                // 57
  counter_formatter_fn format_flip_counters = nullptr;  // 58
  opaque_fn block_operation_59 = nullptr;              // 59
  opaque_fn block_operation_60 = nullptr;              // 60
  opaque_fn block_operation_61 = nullptr;              // 61
  opaque_fn block_operation_62 = nullptr;              // 62
  opaque_fn block_operation_63 = nullptr;              // 63
  command_fn command_f5 = nullptr;                     // 64
};

inline constexpr int kHandlerSlotCount = 65;
// With 8-byte function pointers this demands 520 bytes. An added or removed slot fails here until
// the count is changed, but a changed order does not.
static_assert(sizeof(device_handler) == kHandlerSlotCount * sizeof(void (*)()), "65 slots, no padding");

// The buffer sizes the updater passes to the text slots.
inline constexpr int kModelNameBufferSize = 128;
// These are int because the text slots take their size as int.
inline constexpr int kTextSlotBufferSize = 256;

}  // namespace zr
