// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report-framing mesh family's descriptor, and the tables its keys select.
#include "families/family.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

extern const family kMeshReportFamily;

namespace handlers {
extern const device_handler hd_07;
extern const device_handler hd_08;
extern const device_handler hd_09;
extern const device_handler hd_10;
extern const device_handler hd_11;
extern const device_handler hd_12;
extern const device_handler hd_13;
}  // namespace handlers

}  // namespace zr
