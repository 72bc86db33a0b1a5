// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the updater reads from a detected headset: its name and model text, its versions and
// address, and, after an update, whether it reports the new version. Texts are display text;
// a text that cannot be read stays empty, and no error code reaches the caller.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/catalogue.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

struct device_identity {
  std::string product_id_text;  // "0x%04X"
  std::string version;          // slot 1 (or the version already known), main version only
  std::string bt_version;       // slot 2
  std::string bt_address;       // slot 4
  std::string module_version;   // slot 3
};

// Calls a text slot with a zeroed 256-byte buffer. out is the trimmed text; true when the slot
// exists, returns 0 and gives a non-empty text.
bool read_slot_text(std::uint16_t product_id, text_reader_fn slot, std::string& out);

// The connected product's name (empty when none is connected or known), and its model text in
// model_out. An empty name for 0x4210/0x4220 means the headset gave no usable answer.
std::string read_device_name(std::string& model_out);

// The five texts of product_id; known_version, when not empty, stands for slot 1.
device_identity read_device_identity(std::uint16_t product_id, std::string_view known_version);

// After an update: waits 3 s, then asks slot 1 up to 20 times, 1 s apart, until the normal
// form of its answer equals that of expected_version. seen_version_out holds the last normal
// form seen, seen_text_out (when given) the whole trimmed text of that answer: a two-module
// headset's "primary/secondary" keeps its second half there. Clearing keep_running (from any
// thread) ends the wait with false.
bool wait_for_version(const product_record* product, std::uint16_t product_id, std::string_view expected_version,
                      std::string& seen_version_out, const std::atomic<bool>& keep_running,
                      std::string* seen_text_out = nullptr);

// Asks the headset for its name (record 0x1D) and cuts a trailing " v<digit>..." version. The
// text lives in one process-wide buffer that the next call overwrites; null when there is none.
const char* query_device_name(std::uint16_t product_id);

// The same reads for a record the caller has already found (record may be null).
std::string read_device_name_of(std::uint16_t product_id, const product_record* record, std::string& model_out);
device_identity read_device_identity_of(std::uint16_t product_id, const product_record* record,
                                        std::string_view known_version);

}  // namespace zr
