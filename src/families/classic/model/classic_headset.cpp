// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/classic/model/classic_headset.hpp"

#include "device/link.hpp"

namespace zr::emu {

classic_headset::classic_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : long_framing_headset(vendor_id, product_id,
                           path.empty() ? "emu/classic/" + std::to_string(product_id) : std::move(path)) {
  name = u"Classic Headset";
  restart_ms = 30'000;
}

reply classic_headset::on_family_command(const std::uint8_t* cmd, std::size_t len) {
  if (cmd[1] != ENTER_LOADER_MODE) return long_framing_headset::on_family_command(cmd, len);
  if (!has_image(0) || !has_image(1)) return refuse("apply without both images");
  ++applies_;
  restart(restart_ms, [this] { version = version_after_update; });
  return done();
}

}  // namespace zr::emu
