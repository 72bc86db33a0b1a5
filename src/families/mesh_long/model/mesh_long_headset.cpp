// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/mesh_long/model/mesh_long_headset.hpp"

#include "emulator/bus.hpp"

namespace zr::emu {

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
  if (cmd[1] != mesh_long::COMMAND_WAKE_MESH) return mesh_headset::on_family_command(cmd, len);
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

}  // namespace zr::emu
