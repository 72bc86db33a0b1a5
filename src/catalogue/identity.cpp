// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/identity.hpp"

#include <cstdio>
#include <cstring>

#include "device/link.hpp"
#include "device/version.hpp"
#include "platform/clock.hpp"
#include "platform/text.hpp"
#include "procedures/name_record.hpp"

namespace zr {

namespace {

inline constexpr int kModelReadNoAnswer = -1;
inline constexpr int kModelReadNewerVariant = 201;
inline constexpr std::size_t kNameBufferSize = 256;

// query_device_name returns a pointer into this buffer, so a text must be copied before the next
// call; text_of makes that copy here.
char g_name_buffer[kNameBufferSize];

std::string_view trim(std::string_view s) {
  constexpr std::string_view kWhitespace = " \t\r\n\v\f";
  std::size_t b = s.find_first_not_of(kWhitespace);
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(kWhitespace);
  return s.substr(b, e - b + 1);
}

// A slot's buffer as display text; the buffer may lack a terminator.
std::string buffer_text(const char* buf, std::size_t size) {
  return to_display_text(std::string_view(buf, strnlen(buf, size)));
}

std::string text_of(const char* s) { return s ? to_display_text(s) : std::string(); }

bool is_two_chip_pair(std::uint16_t product_id) { return product_id == 0x4210 || product_id == 0x4220; }

// Matches anywhere in the name and in any ASCII case; a null name gives false.
bool contains_pwx(const char* name) {
  if (!name) return false;
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper.find("PWX") != std::string::npos;
}

}  // namespace

bool read_slot_text(std::uint16_t product_id, text_reader_fn slot, std::string& out) {
  out.clear();
  if (!slot) return false;
  char buf[kTextSlotBufferSize] = {};
  // A slot that reports failure is rejected even if it wrote some text. A text of blanks alone
  // passes here, but trims to nothing and gives false below.
  if (slot(product_id, buf, kTextSlotBufferSize) != 0 || buf[0] == 0) return false;
  out = std::string(trim(buffer_text(buf, sizeof buf)));
  return !out.empty();
}

std::string read_device_name(std::string& model_out) {
  model_out.clear();
  std::uint16_t product_id = find_any_product();
  if (product_id == 0) return {};
  return read_device_name_of(product_id, find_product(product_id), model_out);
}

std::string read_device_name_of(std::uint16_t product_id, const product_record* record, std::string& model_out) {
  model_out.clear();
  if (!record) return {};
  std::string name = text_of(record->name);
  const text_reader_fn read_model = record->handler ? record->handler->read_model_name : nullptr;

  if (is_two_chip_pair(product_id)) {
    if (read_model) {
      // Only the result tells the two hardware variants apart; the text is not looked at.
      char buf[kModelNameBufferSize] = {};
      int r = read_model(product_id, buf, kModelNameBufferSize);
      if (r == kModelReadNoAnswer) return {};
      model_out = r == kModelReadNewerVariant ? "H7X" : "H7";
    } else {
      model_out = text_of(query_device_name(product_id));
    }
  } else if (record->model_name && record->model_name[0]) {
    model_out = text_of(record->model_name);
  } else if (read_model) {
    char buf[kModelNameBufferSize] = {};
    (void)read_model(product_id, buf, kModelNameBufferSize);
    if (buf[0]) model_out = buffer_text(buf, sizeof buf);
  } else {
    model_out = text_of(query_device_name(product_id));
  }
  if (model_out.empty()) model_out = name;
  return name;
}

device_identity read_device_identity(std::uint16_t product_id, std::string_view known_version) {
  return read_device_identity_of(product_id, product_id ? find_product(product_id) : nullptr, known_version);
}

device_identity read_device_identity_of(std::uint16_t product_id, const product_record* record,
                                        std::string_view known_version) {
  device_identity id;
  char text[8];
  // The text takes "0x", four digits and a terminator, 7 of the 8 bytes; a 16-bit ID never needs
  // more digits. ID 0x1D becomes "0x001D".
  std::snprintf(text, sizeof text, "0x%04X", product_id);
  id.product_id_text = text;
  if (product_id == 0 || !record || !record->handler) return id;
  const device_handler& h = *record->handler;

  id.version = std::string(trim(known_version));
  // A version already known saves the device read, but it still passes through the slash cut
  // below.
  if (id.version.empty()) read_slot_text(product_id, h.read_version, id.version);
  // These products report the main and the module version joined by a slash.
  if (product_id == 0x4210 || product_id == 0x4220 || product_id == 0x4230 || contains_pwx(record->name)) {
    // "1.2.3/4.5" becomes "1.2.3"; a version without a slash stays whole.
    std::size_t slash = id.version.find('/');
    if (slash != std::string::npos) id.version = std::string(trim(std::string_view(id.version).substr(0, slash)));
  }
  read_slot_text(product_id, h.read_bt_version, id.bt_version);
  read_slot_text(product_id, h.read_bt_address, id.bt_address);
  id.bt_address = std::string(trim(id.bt_address));
  read_slot_text(product_id, h.read_module_version, id.module_version);
  return id;
}

bool wait_for_version(const product_record* product, std::uint16_t product_id, std::string_view expected_version,
                      std::string& seen_version_out, const std::atomic<bool>& keep_running,
                      std::string* seen_text_out) {
  const std::string expected = normalize_version(expected_version);
  if (expected.empty()) return false;
  seen_version_out.clear();
  if (seen_text_out) seen_text_out->clear();
  sleep_ms(3000);  // the headset restarts after an update
  constexpr int kAttempts = 20;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!keep_running.load()) return false;
    if (product && product->handler && product->handler->read_version) {
      char buf[kTextSlotBufferSize] = {};
      if (product->handler->read_version(product_id, buf, kTextSlotBufferSize) == 0) {
        const std::string text(trim(buffer_text(buf, sizeof buf)));
        std::string seen = normalize_version(text);
        if (!seen.empty()) {
          seen_version_out = seen;
          if (seen_text_out) *seen_text_out = text;
        }
        if (seen == expected) return true;
      }
    }
    if (attempt < kAttempts - 1) sleep_ms(1000);
  }
  return false;
}

const char* query_device_name(std::uint16_t product_id) {
  device_handle device(open_product(product_id));
  if (!device) return nullptr;
  std::uint8_t command[kLongCommandSize] = {0x01, COMMAND_READ_RECORD, kNameRecord};
  std::uint8_t answer[kLongAnswerSize] = {};
  if (exchange_long_command(device.get(), command, answer) != 0) return nullptr;
  if (!decode_name_record(answer, g_name_buffer, sizeof g_name_buffer)) return nullptr;
  return g_name_buffer;
}

}  // namespace zr
