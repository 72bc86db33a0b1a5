// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/classic/family.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "families/classic/classic_update.hpp"
#include "procedures/transfers.hpp"

namespace zr {

// Two images, BT firmware and voice prompts, one member per key.
namespace {

// BT firmware and voice prompts; the old format is taken without a product check.
constexpr container_needs kContainer{
    .min_blocks = 2,
    .accepts_version1 = true,
};

template <std::size_t N>
constexpr void note_each(product_note*& out, const std::uint16_t (&ids)[N], std::string_view what) {
  for (std::uint16_t id : ids) *out++ = {id, what};
}

constexpr auto kProducts = [] {
  std::array<product_note, std::size(kHd18NoButton) + std::size(kHd17NoButton) + std::size(kHd16Prompted) + 1> notes{};
  product_note* out = notes.data();
  note_each(out, kHd18NoButton, "hd_18: no button check");
  note_each(out, kHd17NoButton, "hd_17: no button check");
  note_each(out, kHd16Prompted, "hd_16: the \"[-]\" prompt during the button check and the restart");
  *out = {kHd18Prompted, "hd_18: the \"[-]\" prompt during the button check and the restart"};
  return notes;
}();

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
    .products = kProducts,
};

}  // namespace zr
