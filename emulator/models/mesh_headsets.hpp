// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The headset side that the long- and report-framing mesh families share: long framing, images
// 0 and 1, the mesh apply window 0x52/0x53 around its module's apply, apply with a restart and
// its result (0x0A), and the stale answers a just-connected headset leaves queued. Each family's
// headset (families/mesh_long/model/, families/mesh_report/model/) adds its module.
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

}  // namespace zr::emu
