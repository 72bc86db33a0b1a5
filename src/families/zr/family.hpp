// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ZR family's descriptor, and the tables its keys select.
#include "families/family.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

extern const family kZrFamily;

namespace handlers {
extern const device_handler hd_03;
extern const device_handler hd_15;
}  // namespace handlers

}  // namespace zr
