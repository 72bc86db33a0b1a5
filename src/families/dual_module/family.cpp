// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/dual_module/family.hpp"

#include "families/dual_module/dual_module_update.hpp"
#include "procedures/transfers.hpp"

namespace zr {

// Two chips, each its own device under a fixed product ID; the container always names the
// primary chip's product. hd_19 is the PWX line, which also reads both apply results.
namespace {

// Blocks 0 and 1 the chips' firmware, block 2 the voice prompts.
constexpr container_needs kHd01Container{
    .min_blocks = 3,
    .accepts_version1 = true,
    .fixed_product = kHd01Primary,
};
constexpr container_needs kPwxContainer{
    .min_blocks = 3,
    .accepts_version1 = true,
    .fixed_product = kPwxPrimary,
};

}  // namespace

namespace handlers {
const device_handler hd_01{
    .read_model_name = read_model_name_hd01,
    .read_version = read_version_hd01,
    .read_bt_address = read_bt_address_hd01,
    .update_firmware = update_firmware_hd01,
};
const device_handler hd_19{
    .read_version = read_version_hd19,
    .read_bt_address = read_bt_address_hd19,
    .update_firmware = update_firmware_hd19,
};
}  // namespace handlers

namespace {

constexpr family_member kMembers[] = {
    {"hd_01", &handlers::hd_01, kHd01Container},
    {"hd_19", &handlers::hd_19, kPwxContainer},
};

// Every operation addresses both chips by these IDs, whatever product was detected.
constexpr product_note kProducts[] = {
    {kHd01Primary, "hd_01's primary chip: block 0; the container names it; the scan skips it as a companion"},
    {kHd01Secondary, "hd_01's secondary chip: blocks 1 and 2; the headset is detected by it"},
    {kPwxPrimary, "hd_19's primary chip: block 0; the container names it"},
    {kPwxSecondary, "hd_19's secondary chip: blocks 1 and 2"},
};

}  // namespace

const family kDualModuleFamily{
    .name = "dual_module",
    .title = "dual-module",
    .members = kMembers,
    .products = kProducts,
};

}  // namespace zr
