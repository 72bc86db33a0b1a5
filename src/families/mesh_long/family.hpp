// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The long-framing mesh family's descriptor, and the tables its keys select.
#include "families/family.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

extern const family kMeshLongFamily;

namespace handlers {
extern const device_handler hd_02;
extern const device_handler hd_04;
extern const device_handler hd_05;
extern const device_handler hd_06;
extern const device_handler hd_33;
extern const device_handler hd_34;
}  // namespace handlers

}  // namespace zr
