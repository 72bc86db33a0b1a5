// SPDX-License-Identifier: GPL-3.0-or-later
// Rules of the looks that the demo states do not reach: the grid's hit test, an empty bar and
// a message font that is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "screens/design.hpp"
#include "screens/grid_look.hpp"
#include "screens/popup_looks.hpp"
#include "screens/recording_canvas.hpp"
#include "screens/screen_looks.hpp"

namespace zr::ui {
namespace {

int count_starting(const recording_canvas& c, const std::string& call) {
  return static_cast<int>(
      std::count_if(c.lines().begin(), c.lines().end(), [&](const std::string& l) { return l.rfind(call, 0) == 0; }));
}

TEST(GridLook, HitsOnlyTheCellsOfItems) {
  g_scale = 1.0;
  const grid_look g = grid_for(800, 600, {{"English", ""}, {"German", ""}, {"French", ""}, {"Spanish", ""}}, 0);
  const rect first = g.cell(0), second = g.cell(1), fifth = g.cell(4);
  struct row {
    point p;
    int cell;
  } rows[] = {
      {{first.x, first.y}, 0},
      {{first.right() - 1, first.bottom() - 1}, 0},
      {{first.right(), first.y}, -1},  // the gap between two cells
      {{second.x + 1, second.y + 1}, 1},
      {{g.cell(3).x + 1, g.cell(3).y + 1}, 3},
      {{fifth.x + 1, fifth.y + 1}, -1},  // where a fifth item would be
      {{-1, -1}, -1},
  };
  for (const auto& r : rows) EXPECT_EQ(g.hit(r.p), r.cell) << r.p.x << "," << r.p.y;
  EXPECT_EQ(g.height(), 2 * g.cell_h + g.gap + 2 * g.margin_y);
}

TEST(ProgressLook, AnEmptyBarDrawsTheTrackAlone) {
  g_scale = 1.0;
  progress_look l = download_for(800, 600);
  recording_canvas c;
  l.paint(c);
  EXPECT_EQ(count_starting(c, "rounded_rect"), 1);
  l.shown = 1;
  recording_canvas one;
  l.paint(one);
  EXPECT_EQ(count_starting(one, "rounded_rect"), 2);
  EXPECT_EQ(l.bar_fill(1).w, l.bar.h);  // never narrower than high
  EXPECT_TRUE(l.bar_fill(0).empty());
}

TEST(ResultLook, AMessageFontThatIsNotThereDrawsNoMessage) {
  g_scale = 1.0;
  result_look l = network_error_look();
  fixed_metrics m;
  recording_canvas with;
  l.paint(with, m);
  EXPECT_EQ(count_starting(with, "push_clip"), 1);
  l.message_font = "none";
  recording_canvas without;
  l.paint(without, m);
  EXPECT_EQ(count_starting(without, "push_clip"), 0);
  EXPECT_EQ(count_starting(without, "draw_text"), 2);  // the title and the button
}

}  // namespace
}  // namespace zr::ui
