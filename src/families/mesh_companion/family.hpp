// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh-companion family's descriptor, and the tables its keys select.
#include "families/family.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

extern const family kMeshCompanionFamily;

namespace handlers {
extern const device_handler hd_28;
extern const device_handler hd_29;
extern const device_handler hd_30;
extern const device_handler hd_31;
extern const device_handler hd_32;
}  // namespace handlers

}  // namespace zr
