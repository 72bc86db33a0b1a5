// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ZR-V2 family's descriptor, and the tables its keys select.
#include "families/family.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

extern const family kZrV2Family;

namespace handlers {
extern const device_handler hd_20;
extern const device_handler hd_21;
extern const device_handler hd_22;
extern const device_handler hd_23;
extern const device_handler hd_24;
extern const device_handler hd_25;
extern const device_handler hd_26;
extern const device_handler hd_27;
}  // namespace handlers

}  // namespace zr
