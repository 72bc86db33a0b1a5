// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The headsets that carry a mesh-intercom module as a second HID device.
// - mesh_long_headset (hd_02, hd_04 .. hd_06, hd_33, hd_34): long framing, images 0 and 1,
//   the wake command 0x50 that shows the 0x3120 module after a delay, the mesh apply window
//   0x52/0x53 around the module's apply, apply with a restart and its result (0x0A), and the
//   stale answers a just-connected headset leaves queued.
// - mesh_report_headset (hd_07 .. hd_13): the same headset side with the 0x3220 module, which
//   is always present and never woken. Plug `mesh` alongside the headset.
// - mesh_companion_headset (hd_28 .. hd_32): a ZR-V2 headset (the flagged image transfer) with
//   the 0x3220 module beside it, whose apply needs nothing from the headset. Plug `companion`
//   alongside the headset.
#include <memory>

#include "emulator/models/common.hpp"
#include "emulator/models/mesh_modules.hpp"
#include "families/zr_v2/model/zr_v2_headset.hpp"

namespace zr::emu {

class mesh_headset : public long_framing_headset {
 public:
  // The result byte that 0x0A reports after the next apply (1: success).
  std::uint8_t apply_result = 1;

  std::uint8_t last_result() const override { return last_result_; }
  int applies() const { return applies_; }
  // The mesh apply as the headset and its module saw it, in order.
  const std::vector<mesh_event>& mesh_events() const { return gate_->events; }
  bool mesh_apply_open() const { return gate_->open; }

  // Queues count stale answers after_ms from now, as a headset does for a while after it
  // connects; a host that reads before discarding them takes one for its answer.
  void queue_stale_answers(int count, std::int64_t after_ms);
  // Stale answers queued after each return from a restart, and when.
  int stale_answers_after_restart = 0;
  std::int64_t stale_answers_after_ms = 200;

 protected:
  mesh_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path,
               std::shared_ptr<mesh_module_base> module);

  reply on_long_command(const std::uint8_t* cmd, std::size_t len) override;
  reply on_family_command(const std::uint8_t* cmd, std::size_t len) override;
  // The headset has taken its apply and leaves the bus about now.
  virtual void on_restart() {}

  std::shared_ptr<mesh_module_base> module_;

 private:
  std::shared_ptr<mesh_apply_gate> gate_ = std::make_shared<mesh_apply_gate>();
  std::uint8_t last_result_ = 0;
  int applies_ = 0;
};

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

class mesh_report_headset : public mesh_headset {
 public:
  mesh_report_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {});

  std::shared_ptr<mesh_report_module> mesh;
};

class mesh_companion_headset : public zr_v2_headset {
 public:
  mesh_companion_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {});

  std::shared_ptr<mesh_report_module> companion;
};

}  // namespace zr::emu
