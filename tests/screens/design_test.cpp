// SPDX-License-Identifier: GPL-3.0-or-later
// The design space's mapping to pixels at the scales of a small, a nominal and a full-HD work area.
#include <gtest/gtest.h>

#include "screens/design.hpp"

namespace zr::ui {
namespace {

constexpr double kFullHd = 1040.0 * 25 / 36 / 600;  // a 1920 x 1040 work area

TEST(ScaleTest, WorkAreaGivesTheSmallerRatio) {
  struct row {
    int w, h;
    double scale;
  } rows[] = {
      {800, 600, 0.65}, {1920, 1040, kFullHd}, {1000, 2000, 0.8125},
      {0, 1000, 1.0},   {1000, -5, 1.0},       {10, 10, 0.008125},
  };
  for (const auto& r : rows) EXPECT_NEAR(scale_for_work_area(r.w, r.h), r.scale, 1e-9) << r.w << "x" << r.h;
}

TEST(ScaleTest, LengthsRoundAndOffsetsTruncate) {
  g_scale = kFullHd;
  EXPECT_EQ(scaled(800), 963);
  EXPECT_EQ(scaled(600), 722);
  EXPECT_EQ(scaled(24), 29);        // 28.89 rounds up
  EXPECT_EQ(scaled_trunc(24), 28);  // and truncates down
  g_scale = 1.0;
}

TEST(GeometryTest, MulDivRoundsHalvesAwayFromZero) {
  EXPECT_EQ(mul_div(1, 1, 2), 1);
  EXPECT_EQ(mul_div(3, 963, 800), 4);  // 3.61
  EXPECT_EQ(mul_div(-1, 1, 2), -1);
  EXPECT_EQ(mul_div(2'000'000, 3'000, 1'000), 6'000'000);  // the product needs 64 bits
}

TEST(GeometryTest, RectangleMapsItsSizeNotItsRightEdge) {
  rect r = map_rect(2, 0, 2, 10, 963, 722);
  EXPECT_EQ(r.x, 2);                           // 2.41
  EXPECT_EQ(r.right(), 2 + 2);                 // left + map(2)
  EXPECT_NE(r.right(), mul_div(4, 963, 800));  // not map(4) = 5
  EXPECT_EQ(r.h, 12);
}

}  // namespace
}  // namespace zr::ui
