// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/result_codes.hpp"

namespace zr {

// The returned pointer is to a string literal, so it stays valid and must not be freed.
const char* result_code_text(int code) {
  // The cases are plain numbers, not the constants of result_codes.hpp, so nothing ties the two
  // together: a code added there needs its case here, or it gets the default text.
  switch (code) {
    case 0: return "OK";
    case -1: return "Device not found";
    case -2: return "Unsupported command";
    case -3: return "Unspecified error";
    case -4: return "Invalid parameter";
    case -5: return "Unable to write";
    case -6: return "Unable to read";
    case -7: return "Primary BT module not found";
    case -8: return "Secondary BT module not found";
    case -9: return "Unable to execute command";
    case -10: return "Mesh module not found";
    case -11: return "File not found";
    case -12: return "Invalid firmware file";
    case -13: return "Product mismatch";
    case -14: return "File version 1";
    case -15: return "Update failure";
    case -16: return "Reserved error";
    case -17: return "Unable to load im501 firmware";
    case -18: return "Unable to update im501 firmware";
    case -19: return "Trigger word not detected";
    case -20: return "Device not authenticated";
    case -21: return "Unknown device";
    case -22: return "Unable to camera on";
    case -23: return "Uable to camera reboot";
    case -24: return "Uable to find camera removable disk";
    case -25: return "No update procedure";
    case -30: return "New version not confirmed";
    default: return "Unknown result code";
  }
}

}  // namespace zr
