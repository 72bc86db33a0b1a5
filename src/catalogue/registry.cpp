// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/registry.hpp"

#include <array>
#include <cstdio>

#include "catalogue/catalogue.hpp"
#include "families/block/family.hpp"
#include "families/classic/family.hpp"
#include "families/dual_module/family.hpp"
#include "families/mesh_companion/family.hpp"
#include "families/mesh_long/family.hpp"
#include "families/mesh_report/family.hpp"
#include "families/readout/family.hpp"
#include "families/vp_compare/family.hpp"
#include "families/zr/family.hpp"
#include "families/zr_v2/family.hpp"

namespace zr {

namespace {

constexpr std::array<const family*, 10> kFamilies = {
    &kZrFamily,         &kZrV2Family,          &kClassicFamily,    &kBlockFamily,     &kMeshLongFamily,
    &kMeshReportFamily, &kMeshCompanionFamily, &kDualModuleFamily, &kVpCompareFamily, &kReadoutFamily,
};

// The key as the registry compares it: trimmed and lower-cased, or empty when it cannot be one.
std::string_view folded_key(std::string_view key, std::array<char, 8>& buf) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (!key.empty() && blank(key.front())) key.remove_prefix(1);
  while (!key.empty() && blank(key.back())) key.remove_suffix(1);
  if (key.size() != 5) return {};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return {buf.data(), key.size()};
}

struct found_member {
  const family* owner = nullptr;
  const family_member* member = nullptr;
};

found_member find(std::string_view key) {
  std::array<char, 8> buf{};
  const std::string_view folded = folded_key(key, buf);
  if (folded.empty()) return {};
  for (const family* f : kFamilies)
    for (const family_member& m : f->members)
      if (m.key == folded) return {f, &m};
  return {};
}

}  // namespace

std::span<const family* const> all_families() { return kFamilies; }

const family_member* member_for_key(std::string_view key) { return find(key).member; }

const family* family_of_key(std::string_view key) { return find(key).owner; }

const device_handler* handler_for_key(std::string_view key) {
  const family_member* m = member_for_key(key);
  return m ? m->table : nullptr;
}

std::string_view handler_key(int order) {
  if (order < 1 || order > kHandlerKeyCount) return {};
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, "hd_%02d", order);
  const family_member* m = member_for_key(wanted);
  return m ? m->key : std::string_view{};
}

container_needs container_needs_for_key(std::string_view handler_key) {
  const family_member* m = member_for_key(handler_key);
  if (!m || !m->table->update_firmware) return {};
  container_needs n = m->container;
  n.has_procedure = true;
  return n;
}

container_finding check_container_for(const firmware_source& source, std::uint16_t product_id,
                                      std::string_view handler_key) {
  return check_container_for(source, product_id, container_needs_for_key(handler_key));
}

void register_handlers() { load_products_file(); }

}  // namespace zr
