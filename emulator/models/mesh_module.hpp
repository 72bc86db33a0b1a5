// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mesh-intercom module of a ZR-V2 headset, seen on USB only while the headset is in mesh
// mode, under its own product ID. Short framing: ping, version, one image in 61-byte chunks
// closed by a verify that repeats the last chunk, and apply with a restart.
#include "emulator/models/common.hpp"

namespace zr::emu {

class mesh_module : public headset_model {
 public:
  mesh_module(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {});

  // After its apply command the module stays on the bus for module_drop_ms (writing its
  // flash), is off for module_restart_ms, and needs module_settle_ms once back before mesh mode
  // may end: mesh mode ended any earlier loses the new image.
  std::int64_t module_drop_ms = 2'000;
  std::int64_t module_restart_ms = 4'000;
  std::int64_t module_settle_ms = 800;
  int pings() const { return pings_; }
  // The image of the last apply that completed (empty before any).
  const std::vector<std::uint8_t>& firmware() const { return firmware_; }

  // Called by the headset when mesh mode ends: an apply still in progress is lost.
  void mesh_mode_ended();

 protected:
  reply on_short_command(const std::uint8_t* cmd, std::size_t len) override;

 private:
  reply on_apply();

  int pings_ = 0;
  std::vector<std::uint8_t> firmware_;
  std::uint64_t apply_generation_ = 0;  // bumped when an apply is lost
  std::int64_t apply_done_at_ = -1;     // -1: no apply in progress
};

}  // namespace zr::emu
