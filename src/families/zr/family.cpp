// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/zr/family.hpp"

#include <array>
#include <iterator>

#include "families/zr/zr_update.hpp"
#include "procedures/transfers.hpp"

namespace zr {

// The first ZR generation: hd_03 serves the built-in products, hd_15 is its variant that asks
// for a held button.
namespace {

// BT firmware and voice prompts; the old format is taken without a product check.
constexpr container_needs kContainer{
    .min_blocks = 2,
    .accepts_version1 = true,
};

constexpr auto kProducts = [] {
  std::array<product_note, std::size(kBuiltinZrProducts)> notes{};
  for (std::size_t i = 0; i < notes.size(); ++i)
    notes[i] = {kBuiltinZrProducts[i], "hd_03: switched into download mode before the images"};
  return notes;
}();

}  // namespace

namespace handlers {
const device_handler hd_03{
    .read_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_hd03,
};
const device_handler hd_15{
    .read_version = read_bt_version,
    .read_bt_address = read_bt_address,
    .update_firmware = update_firmware_hd15,
};
}  // namespace handlers

namespace {

constexpr family_member kMembers[] = {
    {"hd_03", &handlers::hd_03, kContainer},
    {"hd_15", &handlers::hd_15, kContainer},
};

}  // namespace

const family kZrFamily{
    .name = "zr",
    .title = "ZR",
    .members = kMembers,
    .products = kProducts,
};

}  // namespace zr
