// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/family_model.hpp"

#include "procedures/container_writer.hpp"

namespace zr::emu {

// Fills test images with a repeatable pattern, forwards plugging to a bare bus, and assembles
// rigs, containers and the table of family entries. The table holds pointers to entries owned by
// the families' own functions, and the lookup walks it by descriptor name.
std::vector<std::uint8_t> test_pattern(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> v(size);
  // Adding 1 makes seed 0 start from 1: a zero state would stay zero through the shifts and XORs.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return v;
}

std::string bus_socket::plug(const std::shared_ptr<emulated_device>& device) {
  bus_.plug(device);
  return {};
}

// The bus shows what the headset plugs by itself.
std::string bus_socket::watch(const std::shared_ptr<emulated_device>&) { return {}; }

// Leaves clear_model_faults and lose_camera_disk empty, so a caller must test them or set them
// itself.
rig rig_of(std::shared_ptr<headset_model> headset, std::shared_ptr<headset_model> module,
           std::vector<std::shared_ptr<emulated_device>> beside, std::function<void(std::uint8_t)> set_apply_result) {
  rig r;
  r.headset = std::move(headset);
  r.module = std::move(module);
  r.beside = std::move(beside);
  r.set_apply_result = std::move(set_apply_result);
  return r;
}

std::vector<std::uint8_t> plain_blocks(std::uint32_t pid, const std::vector<std::vector<std::uint8_t>>& images) {
  container_spec spec;
  spec.product_id = pid;
  for (const auto& image : images) spec.blocks.push_back(block_spec{image, {}, {}});
  return build_container(spec);
}

// The list is built on the first call and shared afterwards, so pointers into it stay valid.
const std::vector<const family_model*>& family_models() {
  static const std::vector<const family_model*> entries{
      &zr_family_model(),
      &zr_v2_family_model(),
      &classic_family_model(),
      &block_family_model(),
      &mesh_long_family_model(),
      &mesh_report_family_model(),
      &mesh_companion_family_model(),
      &dual_module_family_model(),
      &vp_compare_family_model(),
  };
  return entries;
}

const family_model* model_of(const zr::family& f) {
  for (const family_model* m : family_models())
    if (m->family == f.name) return m;
  return nullptr;
}

}  // namespace zr::emu
