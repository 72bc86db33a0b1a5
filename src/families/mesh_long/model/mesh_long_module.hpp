// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The long-framing mesh family's module, product 0x3120: image 0 (mesh firmware) or 1 (the
// voice-trigger processor's firmware) in chunks of up to 58 bytes, each followed by its CRC
// (0x5A), the whole image's CRC (0x5B), apply with a restart, version, and the IM501 check.
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/models/mesh_modules.hpp"
#include "families/mesh_long/packets.hpp"

namespace zr::emu {

inline constexpr std::uint16_t kMeshLongModuleId = mesh_long::kModuleProduct;

class mesh_long_module : public mesh_module_base {
 public:
  mesh_long_module(std::uint16_t vendor_id, std::uint16_t product_id = kMeshLongModuleId, std::string path = {});

  // Faults: the CRC of this chunk (counted over the module's life) is rejected however right
  // it is; the whole-image CRC is rejected.
  int reject_chunk_crc = -1;
  bool reject_image_crc = false;

  // The headset shows the module (its wake command) or hides it (its own restart). A module
  // that is hidden while restarting stays away until it is shown again.
  bool shown() const { return shown_; }
  void set_shown(bool shown) { shown_ = shown; }
  int chunk_crcs_received() const { return chunk_crcs_; }

 protected:
  reply on_long_command(const std::uint8_t* cmd, std::size_t len) override;
  bool may_return() const override { return shown_; }

 private:
  reply on_start(const std::uint8_t* cmd);
  reply on_chunk(const std::uint8_t* cmd, std::size_t len);
  reply on_chunk_crc(const std::uint8_t* cmd);
  reply on_done(const std::uint8_t* cmd);
  reply reject(const std::string& why);

  bool shown_ = true;
  int image_ = -1;            // image being received
  bool crc_pending_ = false;  // a chunk waits for its 0x5A
  std::uint16_t chunk_crc_ = 0;
  std::vector<std::uint8_t> bytes_;  // the image so far, for the whole-image CRC
  int chunk_crcs_ = 0;
  bool mesh_ready_ = false;  // a complete image 0 since the last apply
};

}  // namespace zr::emu
