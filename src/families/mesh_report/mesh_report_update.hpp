// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report-framing mesh group (hd_07 .. hd_13): a long-framing headset with a mesh module
// that is always present as HID device 0x3220 and speaks the report framing. The headset gets
// its Bluetooth firmware and voice prompts, the module its own block inside the headset's
// mesh apply window, and the voice-trigger products have their IM501 checked through the
// module. The module's apply step and version reader are shared with the mesh-companion
// family.
#include <cstddef>
#include <cstdint>

#include <string>

#include "device/link.hpp"
#include "families/mesh_report/packets.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

// The products with a voice-trigger processor, checked through the module after the update.
inline constexpr std::uint16_t kReportVoiceTriggerProducts[] = {0x3210, 0x3212, 0x3213, 0x3214,
                                                                0x3216, 0x3219, 0x321A, 0x321C};

// Whether the product has a voice-trigger processor to check after its update.
bool is_report_voice_trigger_product(std::uint16_t product_id);

// The module's version (report command 0x01, 500 ms) as text; text is left as it was on
// failure. Returns 0 or the exchange's failure.
int read_mesh_report_version(hid_handle module, std::string& text);

// "    Applying mesh firmware.....", the bare apply report {0x01, 0x3C, 0x08, 0...} with no
// answer, the module closed, 5 s for it to restart and the bounded wait for it, "done".
// module is closed when this returns. 0, -5 when the report is not sent, -1 when the module
// does not come back.
int apply_mesh_report_module(device_handle& module);

// The mesh step of the group: the block sent to 0x3220, then the module's apply between the
// headset's COMMAND_MESH_APPLY_BEGIN and COMMAND_MESH_APPLY_END, whose result is the step's.
// -10 when the module is missing.
int update_mesh_report(hid_handle headset, const std::uint8_t* data, std::size_t length);

// The IM501 check through 0x3220: voice-trigger step 0, COMMAND_CHECK_IM501, step 1. 0, -10
// when the module is missing, an exchange's failure, or -17 at the first answer of 0.
int check_voice_trigger();

// Slot 6 of hd_07 .. hd_13.
int update_firmware_mesh_report(std::uint16_t product_id, const firmware_source* source);

// Slot 1 of hd_07 .. hd_13 and of hd_28 .. hd_32: "headset/module". -7 without the headset,
// -10 without the module.
int read_version_mesh_report(std::uint16_t product_id, char* buf, int size);

}  // namespace zr
