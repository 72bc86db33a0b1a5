#include "families/classic/family.hpp"

#include "procedures/classic_update.hpp"
#include "procedures/transfers.hpp"

namespace zr {

// Two images, BT firmware and voice prompts, one member per key.
namespace {

// BT firmware and voice prompts; the old format is taken without a product check.
constexpr container_needs kContainer{
    .min_blocks = 2,
    .accepts_version1 = true,
};

}  // namespace

namespace handlers {
const device_handler hd_14{
    .read_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_hd14,
};
const device_handler hd_16{
    .read_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_hd16,
};
const device_handler hd_17{
    .read_version = read_version_hd17,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_hd17,
};
const device_handler hd_18{
    .read_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_hd18,
};
}  // namespace handlers

namespace {

constexpr family_member kMembers[] = {
    {"hd_14", &handlers::hd_14, kContainer},
    {"hd_16", &handlers::hd_16, kContainer},
    {"hd_17", &handlers::hd_17, kContainer},
    {"hd_18", &handlers::hd_18, kContainer},
};

}  // namespace

const family kClassicFamily{
    .name = "classic",
    .title = "classic two-image",
    .members = kMembers,
};

}  // namespace zr
