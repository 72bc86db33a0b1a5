// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Installs the real backends of this platform (HID, digests, timer precision, HTTP, time zone, volumes) as the
// process-wide services. Front ends call it once at start-up; tests call it and then put
// emulated devices in place of the HID backend.
namespace zr {

void install_platform_services();

}  // namespace zr
