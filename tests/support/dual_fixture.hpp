// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two-chip headsets on virtual time: both families side by side, so a case runs against
// each wherever the two procedures share a rule.
#include <cstdint>
#include <string>
#include <vector>

#include "device/link.hpp"
#include "families/dual_module/dual_module_update.hpp"
#include "families/dual_module/model/dual_module_headsets.hpp"
#include "procedures/container_writer.hpp"
#include "support/fixture.hpp"

namespace zr::testing {

struct dual_family {
  const char* name;
  const char* key;
  std::uint16_t primary, secondary;
  emu::dual_module_headset (*make)(std::uint16_t vendor_id);
  update_fn update;
  text_reader_fn read_version;
  text_reader_fn read_address;
  bool reads_result;
};

inline const dual_family kHd01Family{"hd01",
                                     "hd_01",
                                     0x4210,
                                     0x4220,
                                     emu::make_dual_module_headset,
                                     update_firmware_hd01,
                                     read_version_hd01,
                                     read_bt_address_hd01,
                                     false};
inline const dual_family kPwxFamily{"hd19",
                                    "hd_19",
                                    0x4530,
                                    0x4540,
                                    emu::make_pwx_headset,
                                    update_firmware_hd19,
                                    read_version_hd19,
                                    read_bt_address_hd19,
                                    true};

inline std::string family_name(const ::testing::TestParamInfo<dual_family>& info) { return info.param.name; }

class dual_test : public procedure_test {
 protected:
  // Both modules of a family's headset, plugged primary first unless told otherwise.
  emu::dual_module_headset headset(const dual_family& f, bool plug_primary = true, bool plug_secondary = true) {
    emu::dual_module_headset h = f.make(kVendorId);
    h.primary->version = {1, 2, 0, 0, 3};
    h.secondary->version = {1, 1, 0, 0, 4};
    h.primary->version_after_update = {1, 3, 0, 0, 5};
    h.secondary->version_after_update = {1, 3, 0, 0, 6};
    if (plug_primary) bus.plug(h.primary);
    if (plug_secondary) bus.plug(h.secondary);
    return h;
  }

  std::vector<std::uint8_t> container(std::uint32_t product_id, bool with_magic = true, int blocks = 3) const {
    container_spec spec;
    spec.product_id = product_id;
    spec.with_magic = with_magic;
    const std::vector<std::uint8_t>* images[] = {&primary_bt, &secondary_bt, &prompts};
    for (int i = 0; i < blocks; ++i) spec.blocks.push_back(block_spec{*images[i % 3], {}, {}});
    return build_container(spec);
  }

  // Sizes that end in a short chunk, an exact chunk and a short one again.
  std::vector<std::uint8_t> primary_bt = pattern(2500, 11);
  std::vector<std::uint8_t> secondary_bt = pattern(2038, 12);
  std::vector<std::uint8_t> prompts = pattern(3100, 13);
};

// When a module received command `code` the n-th time (0 = first); -1 when it did not.
inline std::int64_t command_time(const emu::emulated_device& d, std::uint8_t code, int n = 0) {
  for (const auto& e : d.command_log())
    if (e.code == code && n-- == 0) return e.at_ms;
  return -1;
}

inline int command_count(const emu::emulated_device& d, std::uint8_t code) {
  int n = 0;
  for (const auto& e : d.command_log()) n += e.code == code;
  return n;
}

}  // namespace zr::testing
