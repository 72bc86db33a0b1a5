// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/block/family.hpp"

#include "families/block/block_update.hpp"

namespace zr {

// Block-versioned headsets over the report framing, one procedure per key; hd_37, hd_39 and hd_40
// also update their camera, hd_38 and hd_39 read from a companion device.
namespace {

// Typed blocks sent from their records; a container with no block would change nothing.
constexpr container_needs kContainer{
    .min_blocks = 1,
    .low16_product = true,
    .every_failure_is_mismatch = true,
    .reads_extended_records = true,
};

}  // namespace

namespace handlers {
const device_handler hd_35{
    .read_model_name = read_model_name_block,
    .read_version = read_version_block,
    .read_bt_address = read_bt_address_block,
    .update_firmware = update_firmware_hd35,
};
const device_handler hd_36{
    .read_model_name = read_model_name_block,
    .read_version = read_version_block,
    .read_bt_address = read_bt_address_block,
    .update_firmware = update_firmware_hd36,
};
const device_handler hd_37{
    .read_model_name = read_model_name_block,
    .read_version = read_version_camera,
    .read_bt_address = read_bt_address_block,
    .update_firmware = update_firmware_hd37,
};
const device_handler hd_38{
    .read_model_name = read_model_name_block,
    .read_version = read_version_hd38,
    .read_bt_address = read_bt_address_companion,
    .update_firmware = update_firmware_hd38,
};
const device_handler hd_39{
    .read_model_name = read_model_name_block,
    .read_version = read_version_camera,
    .read_bt_address = read_bt_address_companion,
    .update_firmware = update_firmware_hd39,
};
const device_handler hd_40{
    .read_model_name = read_model_name_block,
    .read_version = read_version_camera,
    .read_bt_address = read_bt_address_block,
    .update_firmware = update_firmware_hd40,
};
}  // namespace handlers

namespace {

constexpr family_member kMembers[] = {
    {"hd_35", &handlers::hd_35, kContainer}, {"hd_36", &handlers::hd_36, kContainer},
    {"hd_37", &handlers::hd_37, kContainer}, {"hd_38", &handlers::hd_38, kContainer},
    {"hd_39", &handlers::hd_39, kContainer}, {"hd_40", &handlers::hd_40, kContainer},
};

constexpr product_note kProducts[] = {
    {kBlockCompanionProductId, "hd_38 and hd_39 read their version and address from this companion as well"},
};

}  // namespace

const family kBlockFamily{
    .name = "block",
    .title = "block-versioned",
    .members = kMembers,
    .products = kProducts,
};

}  // namespace zr
