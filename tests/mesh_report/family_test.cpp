// SPDX-License-Identifier: GPL-3.0-or-later
// The report-framing mesh family's descriptor against its procedure: the products its notes
// name are the ones whose update ends with the IM501 check, and no others.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "families/mesh_report/family.hpp"
#include "families/mesh_report/mesh_report_update.hpp"

namespace zr::testing {
namespace {

TEST(mesh_report_family, NotesNameExactlyTheProductsThatCheckTheIm501) {
  std::set<std::uint16_t> noted;
  for (const product_note& note : kMeshReportFamily.products) {
    EXPECT_FALSE(note.what.empty()) << note.product_id;
    noted.insert(note.product_id);
  }
  EXPECT_EQ(noted.size(), kMeshReportFamily.products.size()) << "a product noted twice";
  std::vector<std::uint16_t> disagreeing;
  for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
    const auto pid = static_cast<std::uint16_t>(id);
    if (is_report_voice_trigger_product(pid) != (noted.count(pid) != 0)) disagreeing.push_back(pid);
  }
  EXPECT_EQ(disagreeing, std::vector<std::uint16_t>{});
  EXPECT_EQ(noted.size(), 8U);
}

}  // namespace
}  // namespace zr::testing
