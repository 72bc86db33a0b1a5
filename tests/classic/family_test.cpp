// SPDX-License-Identifier: GPL-3.0-or-later
// The classic descriptor's product notes: every product whose button check or prompt differs
// from the rest of its key's, once per key it differs in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "families/classic/family.hpp"

namespace zr::testing {
namespace {

TEST(classic_family, ProductNotesNameEachProductWhoseStepDiffers) {
  std::vector<std::pair<std::uint16_t, std::string>> notes;
  for (const product_note& note : kClassicFamily.products)
    notes.emplace_back(note.product_id, std::string(note.what.substr(0, 5)));
  EXPECT_EQ(notes.size(), 16u + 2u + 6u + 1u);

  const std::pair<std::uint16_t, const char*> expected[] = {
      {0x3050, "hd_18"}, {0x6330, "hd_18"}, {0x5534, "hd_18"}, {0x5534, "hd_17"},
      {0x5538, "hd_17"}, {0x5610, "hd_16"}, {0x6210, "hd_16"}, {0x5520, "hd_18"},
  };
  for (const auto& [pid, key] : expected)
    EXPECT_NE(std::find(notes.begin(), notes.end(), std::make_pair(pid, std::string(key))), notes.end())
        << std::hex << pid << " " << key;
}

}  // namespace
}  // namespace zr::testing
