// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR-V2 descriptor's product notes name the mesh products, the ones whose update writes a
// mesh module first.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "families/zr_v2/family.hpp"
#include "families/zr_v2/zr_v2_update.hpp"

namespace zr::testing {
namespace {

TEST(zr_v2_family, ProductNotesAreTheMeshProducts) {
  std::vector<std::uint16_t> noted;
  for (const product_note& note : kZrV2Family.products) {
    noted.push_back(note.product_id);
    EXPECT_NE(mesh_module_product(note.product_id), 0) << std::hex << note.product_id;
    EXPECT_FALSE(note.what.empty());
  }
  std::sort(noted.begin(), noted.end());
  EXPECT_EQ(noted, (std::vector<std::uint16_t>{0x3150, 0x3161, 0x6500, 0x6510}));
}

}  // namespace
}  // namespace zr::testing
