// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The classic two-image family's descriptor, and the tables its keys select.
#include "families/family.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

extern const family kClassicFamily;

namespace handlers {
extern const device_handler hd_14;
extern const device_handler hd_16;
extern const device_handler hd_17;
extern const device_handler hd_18;
}  // namespace handlers

}  // namespace zr
