// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The readout only family's descriptor, and the tables its keys select.
#include "families/family.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

extern const family kReadoutFamily;

namespace handlers {
extern const device_handler hd_42;
}  // namespace handlers

}  // namespace zr
