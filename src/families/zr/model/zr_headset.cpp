// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/zr/model/zr_headset.hpp"

#include "families/zr/packets.hpp"
#include "procedures/transfers.hpp"

namespace zr::emu {

zr_headset::zr_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : long_framing_headset(vendor_id, product_id,
                           path.empty() ? "emu/zr/" + std::to_string(product_id) : std::move(path)) {
  name = u"ZR1";
}

reply zr_headset::on_family_command(const std::uint8_t* cmd, std::size_t len) {
  switch (cmd[1]) {
    case COMMAND_DOWNLOAD_MODE:
      // Already in download mode: nothing to switch.
      if (mode_ == mode::download) return done();
      restart(mode_switch_ms, [this] {
        mode_ = mode::download;
        clear_images();
      });
      return mode_switch_unanswered ? reply{0, {}, true} : done();
    case ENTER_LOADER_MODE: {
      if (!has_image(0) || !has_image(1)) return refuse("apply without both images");
      const std::uint8_t result = apply_result;
      restart(restart_ms, [this, result] {
        last_result_ = result;
        if (result == zr_packets::kApplySucceeded) {
          version = version_after_update;
          mode_ = mode::normal;
        }
        // A failed apply leaves the boot loader in charge: the headset comes back in
        // download mode and takes images again.
        else {
          mode_ = mode::download;
        }
      });
      return done();
    }
    case COMMAND_GET_DFU_RESULT: return done({last_result_});
    default: return long_framing_headset::on_family_command(cmd, len);
  }
}

}  // namespace zr::emu
