// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/demo/families.hpp"

#include <algorithm>

#include "catalogue/registry.hpp"
#include "device/result_codes.hpp"

namespace zr::demo {

namespace {

// answers_now() compares the command count with "greater than", so command 40 is still answered
// and command 41 is the first to get nothing.
constexpr int kSilentAfterCommands = 40;

// The mesh images' sizes: the mesh firmware, and the IM501's for the voice-trigger download group.
constexpr std::size_t kMeshImageBytes = 600;
constexpr std::size_t kIm501Bytes = 300;

bool has(const std::vector<std::string_view>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

const std::vector<demo_family>& all_rows() {
  static const std::vector<demo_family> rows = [] {
    std::vector<demo_family> out;
    // The loop follows the order of all_families(), so the order of the list in family_demos() has
    // no effect on the rows. A family without a demo entry adds none. The rows are built once and
    // never changed, which keeps pointers into them valid for later callers.
    for (const family* f : all_families())
      if (const family_demo* d = demo_of(*f)) out.insert(out.end(), d->rows.begin(), d->rows.end());
    return out;
  }();
  return rows;
}

}  // namespace

// demo_of() searches this list alone, so a new family's entry has to be added here before its rows
// can appear.
const std::vector<const family_demo*>& family_demos() {
  static const std::vector<const family_demo*> entries{
      &zr_family_demo(),         &zr_v2_family_demo(),       &classic_family_demo(),        &block_family_demo(),
      &mesh_long_family_demo(),  &mesh_report_family_demo(), &mesh_companion_family_demo(), &dual_module_family_demo(),
      &vp_compare_family_demo(),
  };
  return entries;
}

const family_demo* demo_of(const zr::family& f) {
  for (const family_demo* d : family_demos())
    if (d->family == f.name) return d;
  return nullptr;
}

const std::vector<demo_family>& demo_families() { return all_rows(); }

const demo_family* family_for_key(std::string_view key) {
  for (const demo_family& f : all_rows())
    if (has(f.keys, key)) return &f;
  return nullptr;
}

// Works backwards from a table to its key by comparing addresses over the keys 1 to
// kHandlerKeyCount. A table that no key yields gives null, as does a key that no row lists.
const demo_family* family_for_handler(const device_handler* handler) {
  if (!handler) return nullptr;
  for (int order = 1; order <= kHandlerKeyCount; ++order)
    if (handler_for_key(handler_key(order)) == handler) return family_for_key(handler_key(order));
  return nullptr;
}

bool product_has_fault_part(std::string_view fault, const device_handler* handler, std::uint16_t product_id) {
  if (fault != "voice-trigger-not-loaded" && fault != "secondary-kept-version") return true;
  const demo_family* f = family_for_handler(handler);
  return f && f->has_fault_part && f->has_fault_part(fault, handler, product_id);
}

// The fault is a single name, so at most one of these tests matches; an empty or other name leaves
// the model's plans as they are.
void apply_shared_faults(emu::headset_model& h, const std::string& f, int refused_image) {
  if (f == "busy") h.faults().busy_answers = 2;
  if (f == "silence") h.faults().silent_after_commands = kSilentAfterCommands;
  if (f == "disconnect") h.headset_faults().unplug_after_chunks = kFaultChunk;
  if (f == "chunk-refused") h.headset_faults().refuse_chunk = kFaultChunk;
  if (f == "image-refused") h.headset_faults().refuse_start_of_image = refused_image;
  if (f == "never-returns") h.headset_faults().never_returns = true;
}

std::vector<std::uint8_t> demo_pattern(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = seed;
  for (auto& b : v) {
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same bytes on each run. Seed 1
    // makes x 1103527590, and bits 16 to 23 of that give 0xC6 as the first byte.
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return v;
}

// Each char becomes one UTF-16 unit with no UTF-8 decoding, which is right for ASCII text.
std::u16string wide(const std::string& s) { return {s.begin(), s.end()}; }

// The lookup result is dereferenced unchecked: the setup's handler must belong to a demo row.
const demo_family& family_of(const family_setup& s) { return *family_for_handler(s.handler); }

void set_old_state(emu::headset_model& h, const family_setup& s) {
  const demo_family& f = family_of(s);
  h.version = f.old_version;
  h.version_after_update = s.fault == "old-version" ? f.old_version : f.new_version;
  h.name = wide(s.product_name);
}

emu::version_bytes headset_version(const emu::headset_model& h) { return h.version; }

container_spec two_images(const family_setup& s) {
  container_spec spec;
  spec.product_id = s.product_id;
  // Each image has its own seed, so the blocks differ in content and not just in length.
  spec.blocks.push_back(block_spec{demo_pattern(s.firmware_bytes, 1), std::nullopt, {}});
  spec.blocks.push_back(block_spec{demo_pattern(s.prompt_bytes, 2), std::nullopt, {}});
  return spec;
}

std::vector<std::uint8_t> mesh_image() { return demo_pattern(kMeshImageBytes, 3); }

container_spec mesh_blocks(const family_setup& s, bool with_im501) {
  container_spec spec = two_images(s);
  spec.blocks.push_back(block_spec{mesh_image(), std::nullopt, {}});
  // The optional image goes last, so blocks 0 to 2 keep their places with or without it.
  if (with_im501) spec.blocks.push_back(block_spec{demo_pattern(kIm501Bytes, 4), std::nullopt, {}});
  return spec;
}

void set_module_versions(emu::headset_model& module) {
  module.version = {1, 4, 0, 0, 3};
  module.version_after_update = {1, 5, 0, 0, 4};
}

const std::vector<fault_code>& mesh_codes() {
  static const std::vector<fault_code> codes = {
      {"corrupt-container", headless_outcome::update_failed, kErrProductMismatch},
  };
  return codes;
}

}  // namespace zr::demo
