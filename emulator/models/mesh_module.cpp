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
      short_chunk_seen_ = false;
      std::fill(last_chunk_tail_.begin(), last_chunk_tail_.end(), 0);
      return done();
    case 0x06: {
      if (!receiving()) return refuse("data chunk without a start command");
      const std::size_t n = (std::size_t{cmd[2]} << 8) | cmd[3];
      if (n == 0 || n > kMaxChunk) return refuse("chunk length " + std::to_string(n));
      if (short_chunk_seen_) return refuse("chunk after a short chunk");
      if (auto fault = chunk_fault()) return *fault;
      append_image(cmd + 4, n);
      short_chunk_seen_ = n < kMaxChunk;
      last_chunk_tail_.assign(cmd + 2, cmd + len);
      return done();
    }
    case 0x07:
      if (!receiving()) return refuse("verify without a start command");
      if (!std::equal(cmd + 2, cmd + len, last_chunk_tail_.begin(), last_chunk_tail_.end()))
        return refuse("verify does not repeat the last chunk");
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
