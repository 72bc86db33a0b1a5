// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A second-generation ZR headset (hd_20 .. hd_27): the Bluetooth image in 1019-byte chunks
// whose last one is flagged 0x0E, a verify repeating that chunk, apply with a restart and the
// result afterwards; the name record 0x3C; and for the mesh products a mesh module that
// appears under its own ID while mesh mode is on.
#include <memory>

#include "emulator/models/common.hpp"
#include "emulator/models/mesh_module.hpp"

namespace zr::emu {

class zr_v2_headset : public headset_model {
 public:
  // A mesh product gets its module (see mesh_module_product); any other product has none.
  zr_v2_headset(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {});

  // The module shown in mesh mode; null for a headset without one.
  std::shared_ptr<mesh_module> mesh;
  // How long after mesh mode is switched on the module appears.
  std::int64_t mesh_appear_ms = 1'500;
  // How long the headset stays on the bus after its apply command (writing its flash) before
  // it is off for restart_ms; until then it reports no result.
  std::int64_t restart_drop_ms = 2'000;
  // Faults: the module never appears in mesh mode; the next apply reports this result.
  bool mesh_never_appears = false;
  std::uint8_t apply_result = 1;
  // hd_27 answers the address with twelve bytes.
  bool long_address = false;
  std::array<std::uint8_t, 6> second_address{{0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x14}};
  // The name record's text ("ZR1V2 v1.0" style texts carry the version behind the name).
  std::u16string record_name = u"ZR1V2";
  // The record's length field in 16-bit units; -1: the text's length with its terminator. A
  // smaller one leaves characters past the name in the answer.
  int record_units = -1;

  bool mesh_mode() const { return mesh_mode_; }
  std::uint8_t last_result() const override { return last_result_; }

 protected:
  reply on_long_command(const std::uint8_t* cmd, std::size_t len) override;
  // The headset is back from an apply whose result is 1: what it received takes effect.
  virtual void on_image_applied() { version = version_after_update; }

 private:
  reply on_chunk(const std::uint8_t* cmd, std::size_t len, bool last);
  reply name_record() const;
  void end_mesh_mode();

  bool mesh_mode_ = false;
  bool last_chunk_seen_ = false;
  int chunks_this_image_ = 0;
  std::vector<std::uint8_t> last_chunk_tail_ = std::vector<std::uint8_t>(1021, 0);
  std::uint8_t last_result_ = 0;
};

}  // namespace zr::emu
