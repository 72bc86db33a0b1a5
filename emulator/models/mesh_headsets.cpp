// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/models/mesh_headsets.hpp"

#include "device/link.hpp"
#include "emulator/bus.hpp"

namespace zr::emu {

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

mesh_long_headset::mesh_long_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : mesh_headset(vendor_id, product_id,
                   path.empty() ? "emu/mesh_headset/" + std::to_string(product_id) : std::move(path),
                   std::make_shared<mesh_long_module>(vendor_id)),
      mesh(std::static_pointer_cast<mesh_long_module>(module_)) {
  mesh->set_shown(false);
}

void mesh_long_headset::show_mesh_now() {
  mesh->set_shown(true);
  if (bus()) bus()->plug(mesh);
}

void mesh_long_headset::power_cycle() {
  mesh->power_on();
  mesh->set_shown(false);
  if (bus()) bus()->unplug(mesh.get());
}

reply mesh_long_headset::on_family_command(const std::uint8_t* cmd, std::size_t len) {
  if (cmd[1] != 0x50) return mesh_headset::on_family_command(cmd, len);
  ++wakes_;
  mesh->set_shown(true);
  emulated_bus* b = bus();
  // A module already there, on its way, restarting or lost is left as it is.
  if (!b || mesh_never_appears || b->is_plugged(mesh.get()) || mesh->restarting()) return done();
  b->schedule(now() + mesh_appear_ms, [this, b] {
    if (mesh->shown() && !mesh->restarting()) b->plug(mesh);
  });
  return done();
}

void mesh_long_headset::on_restart() {
  if (!module_drops_with_headset) return;
  emulated_bus* b = bus();
  if (!b) return;
  // The module goes when the headset leaves the bus, just after the apply's answer.
  b->schedule(now() + 1, [this, b] {
    mesh->set_shown(false);
    b->unplug(mesh.get());
  });
}

mesh_report_headset::mesh_report_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : mesh_headset(vendor_id, product_id,
                   path.empty() ? "emu/mesh_report_headset/" + std::to_string(product_id) : std::move(path),
                   std::make_shared<mesh_report_module>(vendor_id)),
      mesh(std::static_pointer_cast<mesh_report_module>(module_)) {}

mesh_companion_headset::mesh_companion_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : zr_v2_headset(vendor_id, product_id,
                    path.empty() ? "emu/mesh_companion/" + std::to_string(product_id) : std::move(path)),
      companion(std::make_shared<mesh_report_module>(vendor_id)) {
  name = u"Mesh Companion Headset";
}

}  // namespace zr::emu
