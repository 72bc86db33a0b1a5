// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/mesh_long/model/mesh_long_module.hpp"

#include "emulator/bus.hpp"
#include "procedures/crc16.hpp"

namespace zr::emu {

using namespace mesh_long;

namespace {
constexpr std::size_t kCommandSize = 1023;
// The most data bytes one chunk may carry, checked by take_chunk.
constexpr std::size_t kMaxChunk = 58;
constexpr std::uint8_t kUnsupported = 2;

std::uint16_t crc_of(const std::vector<std::uint8_t>& bytes) { return crc16_xmodem(bytes.data(), bytes.size()); }
}  // namespace

mesh_long_module::mesh_long_module(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : mesh_module_base(vendor_id, product_id,
                       path.empty() ? "emu/mesh_long/" + std::to_string(product_id) : std::move(path)) {
  // An applied update shows in the version: the minor number goes from 4 to 5 and the last field
  // from 3 to 4.
  version = {1, 4, 0, 0, 3};
  version_after_update = {1, 5, 0, 0, 4};
}

// Ends the whole download, not just the current command, so the host must begin again with a start
// command. An empty reason is used for the injected faults, a text for a mistake in what the host
// sent. mesh_ready_ is left alone: a failed IM501 download does not cancel a mesh image that is
// complete.
reply mesh_long_module::reject(const std::string& why) {
  abandon_image();
  image_ = -1;
  crc_pending_ = false;
  return why.empty() ? refused() : refuse(why);
}

reply mesh_long_module::on_long_command(const std::uint8_t* cmd, std::size_t len) {
  if (auto refusal = refuse_long_command(cmd, len)) return *refusal;
  switch (cmd[1]) {
    case 0x01: return version_reply();
    case 0x05: return on_start(cmd);
    case 0x06: return on_chunk(cmd, len);
    case 0x5A: return on_chunk_crc(cmd);
    case 0x5B: return on_done(cmd);
    case 0x08: {
      if (!mesh_ready_) return refuse("apply without a mesh image");
      std::string why;
      if (!apply_allowed(why)) return refuse(why);
      // Cleared only once the apply is accepted: a refusal above keeps the image ready for another
      // try, while a second apply needs a new download.
      mesh_ready_ = false;
      apply(1);
      return done();
    }
    case COMMAND_CHECK_IM501: return done({im501_loaded ? kIm501Loaded : kIm501NotLoaded});
    default: return reply{kUnsupported, {}};
  }
}

// The index and begin_image are checked before this class's own state changes, so a start refused
// here does not clear the bytes collected so far.
reply mesh_long_module::on_start(const std::uint8_t* cmd) {
  const int index = start_image(cmd);
  if (index > kLastModuleImage) return refuse("image start with byte 2 = " + std::to_string(index));
  if (auto refusal = begin_image(index)) return *refusal;
  image_ = index;
  bytes_.clear();
  crc_pending_ = false;
  begin_chunks(kCommandSize);
  // Writing either image replaces what was there.
  if (index == kIm501Image) im501_loaded = false;
  // From here until on_done accepts the new image, an apply is refused.
  if (index == kMeshImage) mesh_ready_ = false;
  return done();
}

reply mesh_long_module::on_chunk(const std::uint8_t* cmd, std::size_t len) {
  if (crc_pending_) return reject("chunk before the previous chunk's CRC");
  reply r = take_chunk(cmd, len, kMaxChunk);
  // Only a chunk that was accepted, answered and left the download running is recorded and made to
  // wait for its CRC.
  if (r.status == 0 && !r.silent && receiving()) {
    // The length is high byte first: 0x00, 0x3A is 58. The data follows from byte 4.
    const std::size_t n = (std::size_t{cmd[2]} << 8) | cmd[3];
    bytes_.insert(bytes_.end(), cmd + 4, cmd + 4 + n);
    chunk_crc_ = crc16_xmodem(cmd + 4, n);
    crc_pending_ = true;
  }
  return r;
}

reply mesh_long_module::on_chunk_crc(const std::uint8_t* cmd) {
  if (!receiving()) return refuse("chunk CRC without a download");
  if (!crc_pending_) return refuse("chunk CRC without a chunk");
  // Read like a chunk's length, these two bytes give 2, the size of the CRC after them.
  if (cmd[2] != 0x00 || cmd[3] != 0x02)
    return reject("chunk CRC with bytes 2, 3 = " + std::to_string(cmd[2]) + ", " + std::to_string(cmd[3]));
  // The CRC is low byte first, unlike the length: 0x34, 0x12 is 0x1234.
  const std::uint16_t crc = static_cast<std::uint16_t>(cmd[4] | (cmd[5] << 8));
  // Numbers start at 0 and are used up by a mismatch too, but not by the refusals above. The
  // default reject_chunk_crc of -1 therefore matches none.
  const int number = chunk_crcs_++;
  crc_pending_ = false;
  if (crc != chunk_crc_) return reject("chunk CRC mismatch");
  if (number == reject_chunk_crc) return reject({});
  return done();
}

reply mesh_long_module::on_done(const std::uint8_t* cmd) {
  if (!receiving()) return refuse("end of image without a start command");
  if (crc_pending_) return reject("end of image before the last chunk's CRC");
  if (cmd[2] != 0x00 || cmd[3] != 0x02)
    return reject("end of image with bytes 2, 3 = " + std::to_string(cmd[2]) + ", " + std::to_string(cmd[3]));
  const std::uint16_t crc = static_cast<std::uint16_t>(cmd[4] | (cmd[5] << 8));
  // Catches what the chunk CRCs cannot, such as a chunk left out or sent twice.
  if (crc != crc_of(bytes_)) return reject("image CRC mismatch");
  if (reject_image_crc) return reject({});
  // Kept because image_ is reset before the index is last needed.
  const int index = image_;
  finish_image();
  image_ = -1;
  image_complete(index);
  // Only the mesh image waits for an apply; the IM501 image needs none.
  if (index == kMeshImage) mesh_ready_ = true;
  return done();
}

}  // namespace zr::emu
