// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The long-framing mesh headset (hd_02, hd_04 .. hd_06, hd_33, hd_34): the shared mesh headset
// with the wake command 0x50 that shows its 0x3120 module after a delay.
#include <cstdint>
#include <memory>
#include <string>

#include "emulator/models/mesh_headsets.hpp"
#include "families/mesh_long/model/mesh_long_module.hpp"

namespace zr::emu {

class mesh_long_headset : public mesh_headset {
 public:
  mesh_long_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {});

  // Hidden until the wake command shows it.
  std::shared_ptr<mesh_long_module> mesh;
  // How long after the wake command the module appears.
  std::int64_t mesh_appear_ms = 2'000;
  // The headset's restart takes the module with it (it is back only when woken again).
  bool module_drops_with_headset = true;
  // Fault: the wake command is answered but the module never appears.
  bool mesh_never_appears = false;

  int wakes() const { return wakes_; }
  // The module already showing, as after an earlier wake.
  void show_mesh_now();
  // The user switches the headset off and on: its module boots afresh, hidden until woken.
  void power_cycle();

 protected:
  reply on_family_command(const std::uint8_t* cmd, std::size_t len) override;
  void on_restart() override;

 private:
  int wakes_ = 0;
};

}  // namespace zr::emu
