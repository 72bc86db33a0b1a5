// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The block-versioned family's descriptor, and the tables its keys select.
#include "families/family.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

extern const family kBlockFamily;

namespace handlers {
extern const device_handler hd_35;
extern const device_handler hd_36;
extern const device_handler hd_37;
extern const device_handler hd_38;
extern const device_handler hd_39;
extern const device_handler hd_40;
}  // namespace handlers

}  // namespace zr
