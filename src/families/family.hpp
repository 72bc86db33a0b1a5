// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A headset family as the rest of the program sees it: the handler keys it serves, each with
// its operations table and what its update asks of a firmware container. Every fact about a
// family that another part of the program needs stands in its descriptor (families/<name>/
// family.cpp); the catalogue's registry collects the descriptors.
#include <cstdint>
#include <span>
#include <string_view>

#include "procedures/container_check.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

// One handler key of a family.
struct family_member {
  std::string_view key;  // "hd_03"
  const device_handler* table = nullptr;
  container_needs container{};  // unused when the table has no update procedure
};

// A product whose update takes a step the family's other products do not (or skips one).
struct product_note {
  std::uint16_t product_id = 0;
  std::string_view what;
};

struct family {
  std::string_view name;   // its folder: "zr", "mesh_long"
  std::string_view title;  // for people: "ZR", "long-framing mesh"
  std::span<const family_member> members;
  std::span<const product_note> products{};
};

}  // namespace zr
