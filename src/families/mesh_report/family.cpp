// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/mesh_report/family.hpp"

#include <array>
#include <iterator>

#include "families/mesh_report/mesh_report_update.hpp"
#include "procedures/transfers.hpp"

namespace zr {

// The headset and its mesh module 0x3220 beside it, the module spoken to over the report framing.
namespace {

// One table per key, all alike.
constexpr device_handler kTable{
    .read_version = read_version_mesh_report,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_mesh_report,
};

// BT firmware, voice prompts, mesh firmware; the blocks are counted after the product check.
constexpr container_needs kContainer{
    .min_blocks = 3,
    .every_failure_is_mismatch = true,
    .few_blocks_invalid = true,
};

}  // namespace

namespace handlers {

const device_handler hd_07 = kTable;
const device_handler hd_08 = kTable;
const device_handler hd_09 = kTable;
const device_handler hd_10 = kTable;
const device_handler hd_11 = kTable;
const device_handler hd_12 = kTable;
const device_handler hd_13 = kTable;
}  // namespace handlers

namespace {

constexpr family_member kMembers[] = {
    {"hd_07", &handlers::hd_07, kContainer}, {"hd_08", &handlers::hd_08, kContainer},
    {"hd_09", &handlers::hd_09, kContainer}, {"hd_10", &handlers::hd_10, kContainer},
    {"hd_11", &handlers::hd_11, kContainer}, {"hd_12", &handlers::hd_12, kContainer},
    {"hd_13", &handlers::hd_13, kContainer},
};

constexpr auto kProducts = [] {
  std::array<product_note, std::size(kReportVoiceTriggerProducts)> notes{};
  for (std::size_t i = 0; i < notes.size(); ++i)
    notes[i] = {kReportVoiceTriggerProducts[i], "checks its IM501 through the module after the update"};
  return notes;
}();

}  // namespace

const family kMeshReportFamily{
    .name = "mesh_report",
    .title = "report-framing mesh",
    .members = kMembers,
    .products = kProducts,
};

}  // namespace zr
