// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An emulated hd_41 headset on virtual time, and containers for it: block 0 the Bluetooth
// firmware, block 1 the voice prompts, each with its record, record 1 carrying the voice-prompt
// version in its build, major and minor fields.
#include <optional>

#include "device/link.hpp"
#include "families/vp_compare/model/vp_headset.hpp"
#include "families/vp_compare/vp_compare_update.hpp"
#include "procedures/container_writer.hpp"
#include "support/fixture.hpp"

namespace zr::testing {

// Record i's field at `field` (bytes into the record).
inline void put_record_field(std::vector<std::uint8_t>& c, int records, int i, std::size_t field, std::uint32_t v) {
  put_u32_le(c, static_cast<std::size_t>(extended_record_offset(static_cast<std::uint64_t>(records), i)) + field, v);
}

using emu::vp_container;

inline std::optional<std::int64_t> nth_arrival(const emu::emulated_device& d, std::uint8_t code, int n = 1) {
  for (const emu::command_event& e : d.command_log())
    if (e.code == code && --n == 0) return e.at_ms;
  return std::nullopt;
}

inline int arrivals(const emu::emulated_device& d, std::uint8_t code) {
  int n = 0;
  for (const emu::command_event& e : d.command_log()) n += e.code == code ? 1 : 0;
  return n;
}

class vp_test : public procedure_test {
 protected:
  static constexpr std::uint16_t kPid = 0x5B41;  // a products-file product on hd_41
  static constexpr emu::version_bytes kOld{1, 2, 0, 0, 5};
  static constexpr emu::version_bytes kNew{1, 3, 0, 0, 7};

  // A headset whose Bluetooth image installs kNew and whose voice-prompt image installs the
  // voice prompts `installs_vp`; it is off the bus from 2 s to 8 s after each apply.
  std::shared_ptr<emu::vp_headset> headset(std::uint16_t pid = kPid, emu::vp_version current = {1, 2, 3},
                                           emu::vp_version installs_vp = {1, 2, 4}) {
    auto h = plug<emu::vp_headset>(pid);
    h->version = kOld;
    h->voice_prompts = current;
    h->restart_drop_ms = 2'000;
    h->restart_ms = 6'000;
    h->register_image(bt, emu::image_effect{kNew, std::nullopt});
    h->register_image(prompts, emu::image_effect{std::nullopt, installs_vp});
    return h;
  }

  int update(std::uint16_t pid, const std::vector<std::uint8_t>& container) {
    auto source = memory_source(container);
    return update_firmware_vp(pid, &source);
  }

  std::vector<std::uint8_t> bt = pattern(2500, 1);
  std::vector<std::uint8_t> prompts = pattern(1500, 2);
};

}  // namespace zr::testing
