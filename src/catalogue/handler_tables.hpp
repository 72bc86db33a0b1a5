// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The family table of every handler key, fixed at compile time. A table names the operations
// its family supports; hd_42's (which hd_43 shares) reads its headset and has no update
// procedure by design. Slot 4's read_bt_address and slot 2's read_bt_version are the shared
// readers over commands 0x02 and 0x01.
#include "procedures/block_update.hpp"
#include "procedures/classic_update.hpp"
#include "procedures/device_handler.hpp"
#include "procedures/dual_module_update.hpp"
#include "procedures/mesh_companion_update.hpp"
#include "procedures/mesh_long_update.hpp"
#include "procedures/mesh_report_update.hpp"
#include "procedures/transfers.hpp"
#include "procedures/vp_compare_update.hpp"
#include "procedures/zr_update.hpp"
#include "procedures/zr_v2_update.hpp"

namespace zr::handlers {

// Dual-module family: two chips, each its own device under a fixed product ID.
inline constexpr device_handler hd_01{
    .read_model_name = read_model_name_hd01,
    .read_version = read_version_hd01,
    .read_bt_address = read_bt_address_hd01,
    .update_firmware = update_firmware_hd01,
};

// Report-framing mesh group: the module 0x3220 beside the headset.
inline constexpr device_handler hd_07{
    .read_version = read_version_mesh_report,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_mesh_report,
};
inline constexpr device_handler hd_08 = hd_07;
inline constexpr device_handler hd_09 = hd_07;
inline constexpr device_handler hd_10 = hd_07;
inline constexpr device_handler hd_11 = hd_07;
inline constexpr device_handler hd_12 = hd_07;
inline constexpr device_handler hd_13 = hd_07;

// PWX-line dual-module family: the dual-module procedure that reads both apply results.
inline constexpr device_handler hd_19{
    .read_version = read_version_hd19,
    .read_bt_address = read_bt_address_hd19,
    .update_firmware = update_firmware_hd19,
};

// Long-framing mesh families: hd_02, and the voice-trigger download group (hd_04, hd_05,
// hd_06, hd_33, hd_34), whose hd_34 reads the headset's version alone.
inline constexpr device_handler hd_02{
    .read_version = read_version_hd02,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_hd02,
};
inline constexpr device_handler hd_04{
    .read_version = read_version_voice_trigger,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_voice_trigger,
};
inline constexpr device_handler hd_05 = hd_04;
inline constexpr device_handler hd_06 = hd_04;
inline constexpr device_handler hd_33 = hd_04;
inline constexpr device_handler hd_34{
    .read_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_voice_trigger,
};

// ZR family: hd_03 serves the built-in first-generation products; hd_15 is its variant that
// asks for a held button.
inline constexpr device_handler hd_03{
    .read_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_hd03,
};
inline constexpr device_handler hd_15{
    .read_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_hd15,
};

// Classic two-image family, one member per key.
inline constexpr device_handler hd_14{
    .read_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_hd14,
};
inline constexpr device_handler hd_16{
    .read_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_hd16,
};
inline constexpr device_handler hd_17{
    .read_version = read_version_hd17,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_hd17,
};
inline constexpr device_handler hd_18{
    .read_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_hd18,
};

// ZR-V2 family: one procedure for all eight keys; hd_25 serves the built-in second generation.
inline constexpr device_handler hd_20{
    .read_version = read_mesh_mode_version,
    .read_bt_version = read_bt_version,
    .read_module_version = read_mesh_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_v2,
};
inline constexpr device_handler hd_21 = hd_20;
inline constexpr device_handler hd_22{
    .read_version = read_bt_version,
    .read_bt_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_v2,
};
inline constexpr device_handler hd_23 = hd_22;
inline constexpr device_handler hd_24 = hd_22;
inline constexpr device_handler hd_25{
    .read_model_name = read_model_name_hd25,
    .read_version = read_bt_version,
    .read_bt_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_v2,
};
inline constexpr device_handler hd_26 = hd_22;
inline constexpr device_handler hd_27{
    .read_version = read_bt_version,
    .read_bt_version = read_bt_version,
    .read_bt_address = read_long_bt_address,
    .update_firmware = update_firmware_v2,
};

// Mesh-companion family (hd_28 .. hd_32): slot 1 is the report-framing mesh group's reader.
inline constexpr device_handler hd_28{
    .read_version = read_version_mesh_report,
    .read_bt_version = read_bt_version,
    .read_module_version = read_module_version_mesh_companion,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_mesh_companion,
};
inline constexpr device_handler hd_29 = hd_28;
inline constexpr device_handler hd_30 = hd_28;
inline constexpr device_handler hd_31 = hd_28;
inline constexpr device_handler hd_32 = hd_28;

// Block-versioned families over the report framing, one procedure each.
inline constexpr device_handler hd_35{
    .read_model_name = read_model_name_block,
    .read_version = read_version_block,
    .read_bt_address = read_bt_address_block,
    .update_firmware = update_firmware_hd35,
};
inline constexpr device_handler hd_36{
    .read_model_name = read_model_name_block,
    .read_version = read_version_block,
    .read_bt_address = read_bt_address_block,
    .update_firmware = update_firmware_hd36,
};
inline constexpr device_handler hd_37{
    .read_model_name = read_model_name_block,
    .read_version = read_version_camera,
    .read_bt_address = read_bt_address_block,
    .update_firmware = update_firmware_hd37,
};
inline constexpr device_handler hd_38{
    .read_model_name = read_model_name_block,
    .read_version = read_version_hd38,
    .read_bt_address = read_bt_address_companion,
    .update_firmware = update_firmware_hd38,
};
inline constexpr device_handler hd_39{
    .read_model_name = read_model_name_block,
    .read_version = read_version_camera,
    .read_bt_address = read_bt_address_companion,
    .update_firmware = update_firmware_hd39,
};
inline constexpr device_handler hd_40{
    .read_model_name = read_model_name_block,
    .read_version = read_version_camera,
    .read_bt_address = read_bt_address_block,
    .update_firmware = update_firmware_hd40,
};

// Voice-prompt-comparing family: slot 3 is the ZR-V2 mesh version reader.
inline constexpr device_handler hd_41{
    .read_version = read_bt_version,
    .read_bt_version = read_bt_version,
    .read_module_version = read_mesh_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_vp,
};

// Readout-only table that hd_42 and hd_43 share: without an update procedure these products
// cannot be updated.
inline constexpr device_handler hd_42{
    .read_version = read_text_version,
    .read_bt_address = read_bt_address,
};
inline constexpr const device_handler& hd_43 = hd_42;
static_assert(hd_42.update_firmware == nullptr, "hd_42 and hd_43 have no update procedure");

}  // namespace zr::handlers
