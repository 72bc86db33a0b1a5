// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/zr_v2/family.hpp"

#include <array>
#include <iterator>

#include "families/zr_v2/zr_v2_update.hpp"
#include "procedures/transfers.hpp"

namespace zr {

// The second ZR generation: one procedure for all eight keys; hd_25 serves the built-in products.
namespace {

// The mesh products read their version in mesh mode, and their module's.
constexpr device_handler kMeshTable{
    .read_version = read_mesh_mode_version,
    .read_bt_version = read_bt_version,
    .read_module_version = read_mesh_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_v2,
};
constexpr device_handler kTable{
    .read_version = read_bt_version,
    .read_bt_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_v2,
};

// BT firmware, and the mesh firmware where a module belongs; counted after the product check.
constexpr container_needs kContainer{
    .min_blocks = 1,
    .every_failure_is_mismatch = true,
    .few_blocks_invalid = true,
    .module_block = mesh_module_product,
};

// The mesh products take the module step; the list is the procedure's own.
constexpr auto kProducts = [] {
  std::array<product_note, std::size(kMeshProducts)> notes{};
  for (std::size_t i = 0; i < notes.size(); ++i)
    notes[i] = {kMeshProducts[i].headset, "carries a mesh module: the update writes it first, in mesh mode"};
  return notes;
}();

}  // namespace

namespace handlers {
const device_handler hd_25{
    .read_model_name = read_model_name_hd25,
    .read_version = read_bt_version,
    .read_bt_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_v2,
};
const device_handler hd_27{
    .read_version = read_bt_version,
    .read_bt_version = read_bt_version,
    .read_bt_address = read_long_bt_address,
    .update_firmware = update_firmware_v2,
};
const device_handler hd_20 = kMeshTable;
const device_handler hd_21 = kMeshTable;
const device_handler hd_22 = kTable;
const device_handler hd_23 = kTable;
const device_handler hd_24 = kTable;
const device_handler hd_26 = kTable;
}  // namespace handlers

namespace {

constexpr family_member kMembers[] = {
    {"hd_20", &handlers::hd_20, kContainer}, {"hd_21", &handlers::hd_21, kContainer},
    {"hd_22", &handlers::hd_22, kContainer}, {"hd_23", &handlers::hd_23, kContainer},
    {"hd_24", &handlers::hd_24, kContainer}, {"hd_25", &handlers::hd_25, kContainer},
    {"hd_26", &handlers::hd_26, kContainer}, {"hd_27", &handlers::hd_27, kContainer},
};

}  // namespace

const family kZrV2Family{
    .name = "zr_v2",
    .title = "ZR-V2",
    .members = kMembers,
    .products = kProducts,
};

}  // namespace zr
