// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/readout/family.hpp"

#include "families/readout/text_version.hpp"
#include "procedures/transfers.hpp"

namespace zr {

// Products the updater reads but cannot update: hd_42 and hd_43 share one table without an update
// procedure, by design.
namespace {

constexpr device_handler kTable{
    .read_version = read_text_version,
    .read_bt_address = read_bt_address,
};
static_assert(kTable.update_firmware == nullptr, "hd_42 and hd_43 have no update procedure");

}  // namespace

namespace handlers {
const device_handler hd_42 = kTable;
}  // namespace handlers

namespace {

constexpr family_member kMembers[] = {
    {"hd_42", &handlers::hd_42, {}},
    {"hd_43", &handlers::hd_42, {}},
};

}  // namespace

const family kReadoutFamily{
    .name = "readout",
    .title = "readout only",
    .members = kMembers,
};

}  // namespace zr
