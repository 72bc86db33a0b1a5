// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/dual_module/dual_module_update.hpp"

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "device/exchange.hpp"
#include "device/link.hpp"
#include "device/reconnect.hpp"
#include "device/result_codes.hpp"
#include "device/version.hpp"
#include "families/dual_module/packets.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "procedures/container.hpp"
#include "procedures/name_record.hpp"
#include "procedures/text_slot.hpp"
#include "procedures/transfers.hpp"

namespace zr {

namespace {

constexpr std::int64_t kApplyDropMs = 5000;   // both modules leave the bus after their apply
constexpr std::int64_t kHd01SettleMs = 1000;  // after both modules are back
constexpr int kContainerBlocks = 3;
constexpr std::size_t kNameBufferSize = 256;
constexpr std::size_t kVersionTextSize = 64;

// What sets the two dual-module families apart.
struct dual_module_family {
  std::uint16_t primary;
  std::uint16_t secondary;
  bool reads_apply_result;  // COMMAND_GET_DFU_RESULT of both modules decides the result
  std::int64_t settle_ms;   // sleep after both modules are back
  bool frees_buffer_before_apply;
};

constexpr dual_module_family kHd01{kHd01Primary, kHd01Secondary, false, kHd01SettleMs, false};
constexpr dual_module_family kHd19{kPwxPrimary, kPwxSecondary, true, 0, true};

// Both modules open, or neither: whatever path leaves an operation closes what is open.
class module_pair {
 public:
  explicit module_pair(const dual_module_family& family) : family_(family) {}

  // -7 when the primary is missing, -8 (with the primary closed again) when the secondary is.
  int open() {
    primary_ = device_handle(open_product(family_.primary));
    if (!primary_) return kErrPrimaryNotFound;
    secondary_ = device_handle(open_product(family_.secondary));
    if (!secondary_) {
      primary_.reset();
      return kErrSecondaryNotFound;
    }
    return kOk;
  }

  // One round of the wait after the apply: both modules, or the one that did open is closed.
  bool reopen() {
    primary_ = device_handle(open_product(family_.primary));
    secondary_ = device_handle(open_product(family_.secondary));
    if (primary_ && secondary_) return true;
    close();
    return false;
  }

  void close() {
    primary_.reset();
    secondary_.reset();
  }

  hid_handle primary() const { return primary_.get(); }
  hid_handle secondary() const { return secondary_.get(); }

 private:
  const dual_module_family& family_;
  device_handle primary_;
  device_handle secondary_;
};

// Upper-case hex digits, two a byte.
std::string hex(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

int two_addresses(const dual_module_family& family, char* buf, int size) {
  module_pair modules(family);
  int r = modules.open();
  if (r != kOk) return r;
  std::uint8_t primary[kLongAnswerSize] = {};
  std::uint8_t secondary[kLongAnswerSize] = {};
  r = send_simple_command(modules.primary(), COMMAND_GET_BT_ADDRESS, 0, primary);
  if (r != kOk) return r;
  r = send_simple_command(modules.secondary(), COMMAND_GET_BT_ADDRESS, 0, secondary);
  if (r != kOk) return r;
  using dual_packets::address_answer;
  write_text_slot(hex(address_answer::address(primary), address_answer::kSize) + "/" +
                      hex(address_answer::address(secondary), address_answer::kSize),
                  buf, size);
  return kOk;
}

// Which image of the container goes to which module, in this order.
struct image_step {
  int block;
  bool to_secondary;
  int image_index;
  const char* line;
};
constexpr image_step kImageSteps[kContainerBlocks] = {
    {0, false, 0, "    Downloading Primary BT firmware...\n"},
    {1, true, 0, "    Downloading Secondary BT firmware...\n"},
    {2, true, 1, "    Downloading Voice prompts...\n"},
};

// The family's apply results after both modules are back: 0, the failing exchange's result, or
// -15 after one "result [%d]" line for the first byte that is not 1.
int read_apply_results(const module_pair& modules) {
  std::uint8_t answer[kLongAnswerSize] = {};
  for (hid_handle module : {modules.primary(), modules.secondary()}) {
    int r = send_simple_command(module, COMMAND_GET_DFU_RESULT, 0, answer);
    if (r != kOk) return r;
    const std::uint8_t result = dual_packets::apply_result_answer::result(answer);
    if (result != dual_packets::apply_result_answer::kSucceeded) {
      log_printf("result [%d]\n", result);
      return kErrUpdateFailure;
    }
  }
  return kOk;
}

int update_dual(const dual_module_family& family, const firmware_source* source) {
  const int verdict = verify_container(source);
  if (verdict < 0 && verdict != kErrFileVersion1) return verdict;
  // A container with fewer blocks would send zero-filled entries; refused before any device.
  container_header header;
  int r = read_container_header(source, header);
  if (r < 0) return r;
  if (header.block_count < kContainerBlocks) return kErrInvalidFirmware;
  if (verdict >= 0 && verdict != family.primary) return kErrProductMismatch;
  block_entry entries[kContainerBlocks];
  r = read_block_table(source, entries, kContainerBlocks);
  if (r < 0) return r;

  module_pair modules(family);
  r = modules.open();
  if (r != kOk) return r;
  log_printf("  Downloading...\n");

  std::vector<std::uint8_t> image;
  for (const image_step& step : kImageSteps) {
    const block_entry& e = entries[step.block];
    image.resize(e.length);
    r = read_container_bytes(source, e.offset, e.length, image.data());
    if (r < 0) return r;
    log_printf("%s", step.line);
    r = download_image(step.to_secondary ? modules.secondary() : modules.primary(), step.image_index, image.data(),
                       image.size());
    if (r != kOk) return r;
  }
  if (family.frees_buffer_before_apply) std::vector<std::uint8_t>().swap(image);

  log_printf("  Applying firmware...");
  std::uint8_t answer[kLongAnswerSize] = {};
  // The secondary is applied only once the primary has taken its apply.
  r = send_simple_command(modules.primary(), ENTER_LOADER_MODE, 0, answer);
  if (r != kOk) return r;
  r = send_simple_command(modules.secondary(), ENTER_LOADER_MODE, 0, answer);
  if (r != kOk) return r;

  modules.close();
  sleep_ms(kApplyDropMs);
  if (!wait_for_reconnect_with([&modules] { return modules.reopen(); })) return kErrDeviceNotFound;
  log_printf("done\n");
  if (family.reads_apply_result) return read_apply_results(modules);
  sleep_ms(family.settle_ms);
  return kOk;
}

// hd_19's module version: its text, and the three numbers it compares by (a missing third
// number counts as 0).
struct module_version {
  std::string text;
  std::tuple<unsigned, unsigned, unsigned> order;
};

module_version pwx_version(const std::uint8_t* answer) {
  using dual_packets::version_answer;
  const std::uint8_t* result = dual_packets::result_bytes(answer);
  const unsigned major = result[version_answer::kMajor], minor = result[version_answer::kMinor],
                 kind = result[version_answer::kKind], third = result[version_answer::kThird];
  module_version v;
  v.text = std::to_string(major) + "." + std::to_string(minor);
  if (kind == 1 || kind == 2) {
    v.text += "." + std::to_string(third);
    v.order = {major, minor, third};
  } else {
    v.order = {major, minor, 0};
  }
  return v;
}

int variant_result(std::uint8_t variant) {
  switch (variant) {
    case 0x00: return kModelVariantPlain;
    case 0x10: return kModelVariantNewer;
    case 0x0B:
    case 0x1B: return kErrDeviceNotFound;
    default: return kModelVariantUnknown;
  }
}

}  // namespace

int read_model_name_hd01(std::uint16_t product_id, char* buf, int size) {
  if (size < 0) return kErrDeviceNotFound;
  device_handle device(open_product(product_id));
  if (!device) return kErrDeviceNotFound;
  std::uint8_t answer[kLongAnswerSize] = {};
  if (send_simple_command(device.get(), COMMAND_READ_RECORD, kNameRecord, answer) != kOk) return kErrDeviceNotFound;
  char name[kNameBufferSize];
  if (!decode_name_record(answer, name, sizeof name)) return kErrDeviceNotFound;

  int result = kModelVariantUnknown;
  if (send_simple_command(device.get(), COMMAND_READ_RECORD, dual_packets::variant_record::kRecord, answer) == kOk)
    result = variant_result(dual_packets::variant_record::variant(answer));
  write_text_slot(name, buf, size);
  return result;
}

int read_version_hd01(std::uint16_t, char* buf, int size) {
  module_pair modules(kHd01);
  int r = modules.open();
  if (r != kOk) return r;
  std::uint8_t answer[kLongAnswerSize] = {};
  char primary[kVersionTextSize] = {};
  char secondary[kVersionTextSize] = {};
  r = send_simple_command(modules.primary(), COMMAND_GET_VERSION, 0, answer);
  if (r != kOk) return r;
  format_version_text(dual_packets::version_answer::five(answer), primary, sizeof primary);
  r = send_simple_command(modules.secondary(), COMMAND_GET_VERSION, 0, answer);
  if (r != kOk) return r;
  format_version_text(dual_packets::version_answer::five(answer), secondary, sizeof secondary);
  write_text_slot(std::string(primary) + "/" + secondary, buf, size);
  return kOk;
}

int read_bt_address_hd01(std::uint16_t, char* buf, int size) { return two_addresses(kHd01, buf, size); }

bool hd01_secondary_kept_version(const firmware_source* source, std::string_view version_before,
                                 std::string_view version_after, std::string_view new_version) {
  const auto secondary_half = [](std::string_view text) {
    const std::size_t slash = text.find('/');
    return slash == std::string_view::npos ? std::string() : normalize_version(text.substr(slash + 1));
  };
  const std::string before = secondary_half(version_before);
  const std::string after = secondary_half(version_after);
  if (before.empty() || after != before || after == normalize_version(new_version)) return false;
  block_entry entries[kContainerBlocks];
  if (read_block_table(source, entries, kContainerBlocks) < 0) return false;
  return entries[1].length != 0;
}

int update_firmware_hd01(std::uint16_t, const firmware_source* source) { return update_dual(kHd01, source); }

int read_version_hd19(std::uint16_t, char* buf, int size) {
  module_pair modules(kHd19);
  int r = modules.open();
  if (r != kOk) return r;
  std::uint8_t answer[kLongAnswerSize] = {};
  r = send_simple_command(modules.primary(), COMMAND_GET_VERSION, 0, answer);
  if (r != kOk) return r;
  const module_version primary = pwx_version(answer);
  r = send_simple_command(modules.secondary(), COMMAND_GET_VERSION, 0, answer);
  if (r != kOk) return r;
  const module_version secondary = pwx_version(answer);
  const module_version& lower = secondary.order < primary.order ? secondary : primary;
  write_text_slot(lower.text, buf, size);
  return kOk;
}

int read_bt_address_hd19(std::uint16_t, char* buf, int size) { return two_addresses(kHd19, buf, size); }

int update_firmware_hd19(std::uint16_t, const firmware_source* source) { return update_dual(kHd19, source); }

}  // namespace zr
