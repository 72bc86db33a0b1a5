// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/models/mesh_headsets.hpp"

#include "device/link.hpp"
#include "emulator/bus.hpp"

namespace zr::emu {

// Emulates the headset's side of a mesh update on top of the long framing: it screens image
// starts, applies received firmware with a restart, and brackets the module's own apply with a
// begin and an end. The gate is one object shared with the module, so opening it here decides
// whether the module accepts an apply there, and both sides append to the same event list.
// Commands not handled here go on to the base class.
mesh_headset::mesh_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path,
                           std::shared_ptr<mesh_module_base> module)
    : long_framing_headset(vendor_id, product_id, std::move(path)), module_(std::move(module)) {
  name = u"Mesh Headset";
  gate_->required = true;
  module_->gate = gate_;
}

void mesh_headset::queue_stale_answers(int count, std::int64_t after_ms) {
  emulated_bus* b = bus();
  if (!b || count <= 0) return;
  // The headset may have left the bus by the time this runs; nothing is queued then.
  b->schedule(now() + after_ms, [this, count] {
    if (!bus() || !bus()->is_plugged(this)) return;
    // Status 0 with no data: read as a version answer it gives zeros.
    std::vector<std::uint8_t> stale(zr::kLongAnswerSize, 0);
    stale[0] = 0x01;
    for (int i = 0; i < count; ++i) queue_raw_read(stale);
  });
}

reply mesh_headset::on_long_command(const std::uint8_t* cmd, std::size_t len) {
  // The headset keeps two images: the Bluetooth firmware and the voice prompts.
  if (len == zr::kLongCommandSize && cmd[0] == 0x01 && cmd[1] == 0x05 && cmd[2] > 1)
    return refuse("image start with byte 2 = " + std::to_string(cmd[2]));
  return long_framing_headset::on_long_command(cmd, len);
}

reply mesh_headset::on_family_command(const std::uint8_t* cmd, std::size_t len) {
  switch (cmd[1]) {
    case 0x08: {
      if (!has_image(0)) return refuse("apply without the Bluetooth firmware");
      ++applies_;
      // Copied now, so changing apply_result during the restart affects only a later apply.
      // version_after_update, in contrast, is read when the callback runs, and until then 0x0A
      // still reports the previous result.
      const std::uint8_t result = apply_result;
      restart(restart_ms, [this, result] {
        // A window left open does not survive the restart.
        gate_->open = false;
        last_result_ = result;
        if (result == 1) version = version_after_update;
        queue_stale_answers(stale_answers_after_restart, stale_answers_after_ms);
      });
      on_restart();
      return done();
    }
    case 0x0A: return done({last_result_});
    case 0x52:
      gate_->open = true;
      gate_->events.push_back(mesh_event::apply_begin);
      return done();
    case 0x53:
      if (!gate_->open) return refuse("mesh apply end without a begin");
      gate_->open = false;
      gate_->events.push_back(mesh_event::apply_end);
      return done();
    default: return long_framing_headset::on_family_command(cmd, len);
  }
}

}  // namespace zr::emu
