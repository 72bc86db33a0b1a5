#pragma once
// The mesh-intercom module of a ZR-V2 headset, seen on USB only while the headset is in mesh
// mode, under its own product ID. Short framing: ping, version, one image in 61-byte chunks
// closed by a verify that repeats the last chunk, and apply with a restart.
#include "emulator/models/common.hpp"

namespace zr::emu {

class mesh_module : public headset_model {
 public:
  mesh_module(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {});

  // How long the module's own restart keeps it off the bus.
  std::int64_t module_restart_ms = 3'000;
  int pings() const { return pings_; }
  // The image taken by the last verify (empty before any).
  const std::vector<std::uint8_t>& firmware() const { return firmware_; }

 protected:
  reply on_short_command(const std::uint8_t* cmd, std::size_t len) override;

 private:
  int pings_ = 0;
  std::vector<std::uint8_t> firmware_;
};

}  // namespace zr::emu
