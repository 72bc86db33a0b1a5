// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/readout/model/text_version_headset.hpp"

#include <utility>

#include "device/link.hpp"
#include "families/readout/packets.hpp"

namespace zr::emu {

// Models a headset that answers the version command with a text and leaves other long commands to
// its base class.
text_version_headset::text_version_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : long_framing_headset(vendor_id, product_id,
                           path.empty() ? "emu/text/" + std::to_string(product_id) : std::move(path)) {}

reply text_version_headset::on_long_command(const std::uint8_t* cmd, std::size_t len) {
  // Refusal comes first, so a refused version command gets no text.
  if (auto refusal = refuse_long_command(cmd, len)) return *refusal;
  // The command code is the second byte, cmd[1].
  if (cmd[1] != COMMAND_GET_VERSION) return long_framing_headset::on_long_command(cmd, len);
  return done(readout_packets::text_version_answer::reply(version_text));
}

}  // namespace zr::emu
