// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hid_backend.hpp"

namespace zr {

namespace {
// Holds the process-wide HID backend, starting with the one that finds and opens no devices.
null_hid_backend g_null_hid;
service_slot<hid_backend> g_hid{&g_null_hid};
}  // namespace

hid_backend& current_hid() { return g_hid.get(); }
hid_backend* set_hid_backend(hid_backend* backend) { return g_hid.set(backend); }

}  // namespace zr
