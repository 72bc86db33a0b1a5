// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR descriptor's product notes name the products whose step differs, as the procedure
// takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "families/zr/family.hpp"
#include "families/zr/zr_update.hpp"

namespace zr::testing {
namespace {

TEST(zr_family, ProductNotesAreTheProductsSwitchedIntoDownloadMode) {
  std::vector<std::uint16_t> noted;
  for (const product_note& note : kZrFamily.products) {
    noted.push_back(note.product_id);
    EXPECT_TRUE(is_builtin_zr_product(note.product_id)) << std::hex << note.product_id;
    EXPECT_FALSE(note.what.empty());
  }
  std::sort(noted.begin(), noted.end());
  EXPECT_EQ(noted, (std::vector<std::uint16_t>{0x5410, 0x5412, 0x5414, 0x5418}));
  for (std::uint16_t other : {0x5400, 0x5411, 0x5416, 0x5420, 0x0000})
    EXPECT_FALSE(is_builtin_zr_product(other)) << std::hex << other;
}

}  // namespace
}  // namespace zr::testing
