// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/mesh_long/family.hpp"

#include "families/mesh_long/mesh_long_update.hpp"
#include "procedures/transfers.hpp"

namespace zr {

// A headset that shows its mesh module 0x3120 itself, over the long framing: hd_02, and the
// voice-trigger download group (hd_04, hd_05, hd_06, hd_33, hd_34), which also loads the IM501's
// image; hd_34 reads the headset's version alone.
namespace {

constexpr device_handler kVoiceTriggerTable{
    .read_version = read_version_voice_trigger,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_voice_trigger,
};

// BT firmware, voice prompts, mesh firmware; the blocks are counted after the product check.
constexpr container_needs kMeshContainer{
    .min_blocks = 3,
    .every_failure_is_mismatch = true,
    .few_blocks_invalid = true,
};
// The same and the IM501's image; the Bluetooth-only product sends block 0 alone.
constexpr container_needs kVoiceTriggerContainer{
    .min_blocks = 4,
    .every_failure_is_mismatch = true,
    .few_blocks_invalid = true,
    .first_block_only_product = kBluetoothOnlyProduct,
};

}  // namespace

namespace handlers {
const device_handler hd_02{
    .read_version = read_version_hd02,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_hd02,
};
const device_handler hd_34{
    .read_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_voice_trigger,
};
const device_handler hd_04 = kVoiceTriggerTable;
const device_handler hd_05 = kVoiceTriggerTable;
const device_handler hd_06 = kVoiceTriggerTable;
const device_handler hd_33 = kVoiceTriggerTable;
}  // namespace handlers

namespace {

constexpr family_member kMembers[] = {
    {"hd_02", &handlers::hd_02, kMeshContainer},         {"hd_04", &handlers::hd_04, kVoiceTriggerContainer},
    {"hd_05", &handlers::hd_05, kVoiceTriggerContainer}, {"hd_06", &handlers::hd_06, kVoiceTriggerContainer},
    {"hd_33", &handlers::hd_33, kVoiceTriggerContainer}, {"hd_34", &handlers::hd_34, kVoiceTriggerContainer},
};

constexpr product_note kProducts[] = {
    {kBluetoothOnlyProduct, "sends block 0 (the Bluetooth firmware) alone"},
};

}  // namespace

const family kMeshLongFamily{
    .name = "mesh_long",
    .title = "long-framing mesh",
    .members = kMembers,
    .products = kProducts,
};

}  // namespace zr
