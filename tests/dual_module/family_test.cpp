// SPDX-License-Identifier: GPL-3.0-or-later
// The dual-module descriptor: the chips every operation addresses are its product notes, and
// the container's fixed product of each key is one of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "families/dual_module/family.hpp"

namespace zr::testing {
namespace {

TEST(dual_module_family, NotesNameBothChipsOfEachKeyAndTheContainerNamesAPrimary) {
  std::set<std::uint16_t> noted;
  for (const product_note& note : kDualModuleFamily.products) {
    EXPECT_FALSE(note.what.empty());
    noted.insert(note.product_id);
  }
  EXPECT_EQ(noted, (std::set<std::uint16_t>{0x4210, 0x4220, 0x4530, 0x4540}));
  std::set<std::uint16_t> fixed;
  for (const family_member& member : kDualModuleFamily.members) fixed.insert(member.container.fixed_product);
  EXPECT_EQ(fixed, (std::set<std::uint16_t>{0x4210, 0x4530}));
}

}  // namespace
}  // namespace zr::testing
