// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/mesh_companion/mesh_companion_update.hpp"

#include <string>
#include <vector>

#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "families/mesh_report/mesh_report_update.hpp"
#include "platform/log.hpp"
#include "procedures/block_download.hpp"
#include "procedures/container.hpp"
#include "procedures/text_slot.hpp"
#include "procedures/transfers.hpp"
#include "procedures/transfers_v2.hpp"

namespace zr {

namespace {

constexpr std::int64_t kRestartDropMs = 5'000;
constexpr int kBlockCount = 2;
constexpr int kMeshBlock = 1;

// The module's download and apply; the headset is not told.
int update_mesh_module(const std::uint8_t* data, std::size_t length) {
  device_handle module(open_product(mesh_report::kModuleProduct));
  if (!module) return kErrMeshNotFound;
  log_printf("    Downloading mesh firmware...\n");
  const int r = download_block(module.get(), 0, data, length, kMeshBlock);
  if (r != kOk) return r;
  return apply_mesh_report_module(module);
}

}  // namespace

int update_firmware_mesh_companion(std::uint16_t product_id, const firmware_source* source) {
  block_entry entries[kBlockCount];
  int r = read_counted_block_table(source, product_id, kBlockCount, kBlockCount, entries);
  if (r < 0) return r;

  // Open through the whole mesh step, though nothing is sent to it there.
  device_handle headset(open_product(product_id));
  if (!headset) return kErrPrimaryNotFound;

  log_printf("  Updating mesh firmware...\n");
  std::vector<std::uint8_t> buffer;
  r = read_block(source, entries[kMeshBlock], buffer);
  if (r < 0) return r;
  r = update_mesh_module(buffer.data(), buffer.size());
  if (r != kOk) return r;

  r = download_bt_firmware_flagged(headset.get(), source, entries[0], buffer);
  if (r != kOk) return r;

  return apply_and_read_result(headset, product_id, kRestartDropMs, "  Applying BT firmware...");
}

int read_module_version_mesh_companion(std::uint16_t /*product_id*/, char* buf, int size) {
  device_handle module(open_product(mesh_report::kModuleProduct));
  if (!module) return kErrMeshNotFound;
  std::string text;
  const int r = read_mesh_report_version(module.get(), text);
  if (r == kOk) write_text_slot(text, buf, size);
  return r;
}

}  // namespace zr
