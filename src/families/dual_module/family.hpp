// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dual-module family's descriptor, and the tables its keys select.
#include "families/family.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

extern const family kDualModuleFamily;

namespace handlers {
extern const device_handler hd_01;
extern const device_handler hd_19;
}  // namespace handlers

}  // namespace zr
