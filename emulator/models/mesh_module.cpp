// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/models/mesh_module.hpp"

#include <algorithm>

#include "emulator/bus.hpp"

namespace zr::emu {

namespace {
// Emulates a module that takes one image over short commands and applies it over simulated time.
// An apply schedules the drop off the bus, the return and the end of settling as separate
// callbacks, and only the last one changes the firmware and version. Each callback carries the
// generation it was scheduled under, so raising the counter cancels whatever is still pending.
constexpr std::size_t kShortSize = 65;
constexpr std::size_t kMaxChunk = 61;
constexpr std::uint8_t kUnsupported = 2;
}  // namespace

mesh_module::mesh_module(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : headset_model(vendor_id, product_id, path.empty() ? "emu/mesh/" + std::to_string(product_id) : std::move(path)) {
  version = {1, 0, 2, 0, 1};
  version_after_update = {1, 1, 2, 0, 2};
}

void mesh_module::mesh_mode_ended() {
  // Ending exactly at apply_done_at_ counts as late enough, and the image is kept.
  if (apply_done_at_ < 0 || now() >= apply_done_at_) return;
  ++apply_generation_;
  apply_done_at_ = -1;
  // The reply is dropped because no command is waiting for an answer here.
  refuse("mesh mode ended while the module applied its image");
}

reply mesh_module::on_apply() {
  if (!has_image(0)) return refuse("apply without an image");
  emulated_bus* b = bus();
  if (!b) return done();
  // With the default times, an apply at 0 ms drops off at 2000, is back at 6000 and is done at
  // 6800; mesh mode ending at 6500 loses the image.
  const std::int64_t off_at = now() + module_drop_ms;
  const std::int64_t back_at = off_at + module_restart_ms;
  apply_done_at_ = back_at + module_settle_ms;
  const std::uint64_t generation = apply_generation_;
  b->schedule(off_at, [this, generation] {
    if (generation == apply_generation_) drop_off_bus_once_read();
  });
  // Only the drop is scheduled in this case, so firmware_ and version keep their old values.
  if (headset_faults().never_returns) return done();
  b->schedule(back_at, [this, b, generation] {
    // A module whose mesh mode ended while it was off comes back only with the next mesh mode.
    if (generation == apply_generation_) b->replug_after(this, 0);
  });
  // Copied now, so the callback installs the image as it was at the apply, whatever happens to
  // images() meanwhile.
  std::vector<std::uint8_t> image = images().at(0);
  b->schedule(apply_done_at_, [this, generation, image = std::move(image)] {
    if (generation != apply_generation_) return;
    firmware_ = image;
    version = version_after_update;
    apply_done_at_ = -1;
  });
  return done();
}

reply mesh_module::on_short_command(const std::uint8_t* cmd, std::size_t len) {
  if (len != kShortSize) return refuse("short command of " + std::to_string(len) + " bytes");
  // The vendor collection declares only output report 1; a real device takes no other.
  if (cmd[0] != 0x01) return refuse("short command with report ID " + std::to_string(cmd[0]));
  // Checked before the switch, so a command refused by the fault plan has no side effect; a
  // refused ping is not counted.
  if (cmd[1] == headset_faults().refuse_command) return refused();
  switch (cmd[1]) {
    case 0x00: ++pings_; return done();
    case 0x01: return done({version.major, version.minor, version.kind, version.third, version.build});
    case 0x05:
      if (cmd[2] != 0) return refuse("image start with byte 2 = " + std::to_string(cmd[2]));
      if (auto refusal = begin_image(0)) return *refusal;
      begin_chunks(kShortSize);
      return done();
    case 0x06: return take_chunk(cmd, len, kMaxChunk);
    case 0x07:
      if (!receiving()) return refuse("verify without a start command");
      if (!repeats_last_chunk(cmd, len)) return refuse("verify does not repeat the last chunk");
      finish_image();
      return done();
    case 0x08: return on_apply();
    default: return reply{kUnsupported, {}};
  }
}

}  // namespace zr::emu
