// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/mesh_companion/family.hpp"

#include "families/mesh_companion/mesh_companion_update.hpp"
#include "families/mesh_report/mesh_report_update.hpp"
#include "procedures/transfers.hpp"

namespace zr {

// A headset and its mesh companion; slot 1 is the report-framing mesh group's reader.
namespace {

constexpr device_handler kTable{
    .read_version = read_version_mesh_report,
    .read_bt_version = read_bt_version,
    .read_module_version = read_module_version_mesh_companion,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_mesh_companion,
};

// BT firmware, mesh firmware; the blocks are counted after the product check.
constexpr container_needs kContainer{
    .min_blocks = 2,
    .every_failure_is_mismatch = true,
    .few_blocks_invalid = true,
};

}  // namespace

namespace handlers {

const device_handler hd_28 = kTable;
const device_handler hd_29 = kTable;
const device_handler hd_30 = kTable;
const device_handler hd_31 = kTable;
const device_handler hd_32 = kTable;
}  // namespace handlers

namespace {

constexpr family_member kMembers[] = {
    {"hd_28", &handlers::hd_28, kContainer}, {"hd_29", &handlers::hd_29, kContainer},
    {"hd_30", &handlers::hd_30, kContainer}, {"hd_31", &handlers::hd_31, kContainer},
    {"hd_32", &handlers::hd_32, kContainer},
};

}  // namespace

const family kMeshCompanionFamily{
    .name = "mesh_companion",
    .title = "mesh-companion",
    .members = kMembers,
};

}  // namespace zr
