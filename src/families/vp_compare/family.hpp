// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The voice-prompt comparing family's descriptor, and the tables its keys select.
#include "families/family.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

extern const family kVpCompareFamily;

namespace handlers {
extern const device_handler hd_41;
}  // namespace handlers

}  // namespace zr
