// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/vp_compare/family.hpp"

#include "families/vp_compare/vp_compare_update.hpp"
#include "families/zr_v2/zr_v2_update.hpp"
#include "procedures/transfers.hpp"

namespace zr {

// Compares the voice prompts the headset runs with the container's before it sends them; slot 3 is
// the ZR-V2 mesh version reader.
namespace {

// BT firmware and voice prompts by their two records, after a table of exactly two blocks.
constexpr container_needs kContainer{
    .every_failure_is_mismatch = true,
    .reads_extended_records = true,
    .exact_blocks = 2,
};

}  // namespace

namespace handlers {
const device_handler hd_41{
    .read_version = read_bt_version,
    .read_bt_version = read_bt_version,
    .read_module_version = read_mesh_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_vp,
};
}  // namespace handlers

namespace {

constexpr family_member kMembers[] = {
    {"hd_41", &handlers::hd_41, kContainer},
};

}  // namespace

const family kVpCompareFamily{
    .name = "vp_compare",
    .title = "voice-prompt comparing",
    .members = kMembers,
};

}  // namespace zr
