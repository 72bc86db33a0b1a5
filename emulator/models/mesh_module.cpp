#include "emulator/models/mesh_module.hpp"

#include <algorithm>

namespace zr::emu {

namespace {
constexpr std::size_t kShortSize = 65;
constexpr std::size_t kMaxChunk = 61;
constexpr std::uint8_t kUnsupported = 2;
}  // namespace

mesh_module::mesh_module(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : headset_model(vendor_id, product_id, path.empty() ? "emu/mesh/" + std::to_string(product_id) : std::move(path)) {
  version = {1, 0, 2, 0, 1};
  version_after_update = {1, 1, 2, 0, 2};
}

reply mesh_module::on_short_command(const std::uint8_t* cmd, std::size_t len) {
  if (len != kShortSize) return refuse("short command of " + std::to_string(len) + " bytes");
  if (cmd[1] == headset_faults().refuse_command) return refused();
  switch (cmd[1]) {
    case 0x00:
      ++pings_;
      return done();
    case 0x01:
      return done({version.major, version.minor, version.kind, version.third, version.build});
    case 0x05:
      if (cmd[2] != 0) return refuse("image start with byte 2 = " + std::to_string(cmd[2]));
      if (auto refusal = begin_image(0)) return *refusal;
      begin_chunks(kShortSize);
      return done();
    case 0x06:
      return take_chunk(cmd, len, kMaxChunk);
    case 0x07:
      if (!receiving()) return refuse("verify without a start command");
      if (!repeats_last_chunk(cmd, len)) return refuse("verify does not repeat the last chunk");
      finish_image();
      return done();
    case 0x08:
      if (!has_image(0)) return refuse("apply without an image");
      firmware_ = images().at(0);
      restart(module_restart_ms, [this] { version = version_after_update; });
      return done();
    default:
      return reply{kUnsupported, {}};
  }
}

}  // namespace zr::emu
