// SPDX-License-Identifier: GPL-3.0-or-later
#include "families/zr_v2/model/zr_v2_headset.hpp"

#include <algorithm>

#include "device/link.hpp"
#include "emulator/bus.hpp"
#include "families/zr_v2/packets.hpp"
#include "families/zr_v2/zr_v2_update.hpp"

namespace zr::emu {

namespace {
constexpr std::size_t kMaxChunk = 1019;  // the device's own limit, checked against the procedure's
using namespace zr_v2_packets;
}  // namespace

zr_v2_headset::zr_v2_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path)
    : headset_model(vendor_id, product_id, path.empty() ? "emu/zr_v2/" + std::to_string(product_id) : std::move(path)) {
  name = u"ZR1V2";
  if (const std::uint16_t module_id = mesh_module_product(product_id))
    mesh = std::make_shared<mesh_module>(vendor_id, module_id);
}

void zr_v2_headset::end_mesh_mode() {
  mesh_mode_ = false;
  if (!mesh) return;
  mesh->mesh_mode_ended();
  if (bus()) bus()->unplug(mesh.get());
}

reply zr_v2_headset::name_record() const {
  reply r = name_record_of(record_name);
  if (record_units >= 0) r.data[kNameUnitsByte] = static_cast<std::uint8_t>(record_units);
  return r;
}

reply zr_v2_headset::on_chunk(const std::uint8_t* cmd, std::size_t len, bool last) {
  if (!receiving()) return refuse("data chunk without a start command");
  const std::size_t n = (std::size_t{cmd[2]} << 8) | cmd[3];
  if (n == 0 || n > kMaxChunk) return refuse("chunk length " + std::to_string(n));
  if (last_chunk_seen_) return refuse("chunk after the last chunk");
  if (!last && n < kMaxChunk) return refuse("short chunk not flagged as the last");
  if (auto fault = chunk_fault()) return *fault;
  append_image(cmd + 4, n);
  ++chunks_this_image_;
  last_chunk_seen_ = last;
  last_chunk_tail_.assign(cmd + 2, cmd + len);
  return done();
}

reply zr_v2_headset::on_long_command(const std::uint8_t* cmd, std::size_t len) {
  if (auto refusal = refuse_long_command(cmd, len)) return *refusal;
  switch (cmd[1]) {
    case COMMAND_GET_VERSION: return version_reply();
    case COMMAND_GET_BT_ADDRESS: {
      std::vector<std::uint8_t> data(address.begin(), address.end());
      if (long_address) data.insert(data.end(), second_address.begin(), second_address.end());
      return done(std::move(data));
    }
    case COMMAND_READ_RECORD: return cmd[2] == kNameRecord ? name_record() : reply{kStatusUnsupported, {}};
    case COMMAND_START_DOWNLOAD:
      // The Bluetooth image is written with the mesh module out of the way.
      if (mesh_mode_) return refuse("image start in mesh mode");
      if (cmd[2] != 0) return refuse("image start with byte 2 = " + std::to_string(cmd[2]));
      if (auto refusal = begin_image(0)) return *refusal;
      last_chunk_seen_ = false;
      chunks_this_image_ = 0;
      std::fill(last_chunk_tail_.begin(), last_chunk_tail_.end(), 0);
      return done();
    case COMMAND_DOWNLOAD_DATA: return on_chunk(cmd, len, false);
    case COMMAND_DOWNLOAD_DATA_LAST: return on_chunk(cmd, len, true);
    case COMMAND_VERIFY:
      if (!receiving()) return refuse("verify without a start command");
      if (chunks_this_image_ > 0 && !last_chunk_seen_) return refuse("verify before the last chunk");
      if (!std::equal(cmd + 2, cmd + len, last_chunk_tail_.begin(), last_chunk_tail_.end()))
        return refuse("verify does not repeat the last chunk");
      finish_image();
      return done();
    case ENTER_LOADER_MODE: {
      if (!has_image(0)) return refuse("apply without an image");
      const std::uint8_t result = apply_result;
      last_result_ = 0;
      restart(
          restart_ms,
          [this, result] {
            last_result_ = result;
            if (result == 1) on_image_applied();
          },
          restart_drop_ms);
      end_mesh_mode();
      return done();
    }
    case COMMAND_GET_DFU_RESULT: return done({last_result_});
    case COMMAND_MESH_MODE_ON:
      // A headset still in mesh mode from an interrupted run stays in it, module and all.
      mesh_mode_ = true;
      if (mesh && !mesh_never_appears && bus() && !bus()->is_plugged(mesh.get()))
        bus()->plug_at(mesh, now() + mesh_appear_ms);
      return done();
    case COMMAND_MESH_MODE_OFF: end_mesh_mode(); return done();
    default: return reply{kStatusUnsupported, {}};
  }
}

}  // namespace zr::emu
