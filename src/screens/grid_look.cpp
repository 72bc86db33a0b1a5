// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/grid_look.hpp"

#include <algorithm>
#include <cmath>

#include "screens/design.hpp"
#include "screens/names.hpp"

namespace zr::ui {

// Lays out and paints a grid of language cells in pixels of its own surface, with the origin at
// its top left. The cell size, margins and gap are fixed here from the owner's client area;
// width(), height() and cell() derive everything else from them. Painting and hit testing both go
// through cell(), so what is drawn and what reacts to the mouse stay in step.
grid_look grid_for(int client_w, int client_h, std::vector<language_item> items, int selection) {
  grid_look g;
  const rect cell = map_rect(0, 0, 152, 48, client_w, client_h);
  const rect margin = map_rect(0, 0, 10, 8, client_w, client_h);
  g.cell_w = cell.w;
  g.cell_h = cell.h;
  g.margin_x = margin.w;
  g.margin_y = margin.h;
  g.gap = map_rect(0, 0, 10, 10, client_w, client_h).w;
  g.check_scale = static_cast<float>(g_scale * 0.5);
  g.items = std::move(items);
  g.selection = selection;
  return g;
}

int grid_look::width() const { return gap * (columns - 1) + columns * cell_w + 2 * margin_x; }

// Rows are rounded up: seven items in three columns give (7 + 2) / 3 = 3 rows. For an 800 x 600
// owner that is 2 x 10 + 3 x 48 + 2 x 8 = 180 pixels. An empty list leaves just the two margins.
int grid_look::height() const {
  const int n = static_cast<int>(items.size());
  const int rows = (n + columns - 1) / columns;
  return (rows >= 2 ? (rows - 1) * gap : 0) + rows * cell_h + 2 * margin_y;
}

rect grid_look::cell(int i) const {
  return {(i % columns) * (cell_w + gap) + margin_x, (i / columns) * (cell_h + gap) + margin_y, cell_w, cell_h};
}

// A point in a margin, in a gap or past the last item lies in no cell and gives -1.
int grid_look::hit(point p) const {
  for (int i = 0; i < static_cast<int>(items.size()); ++i)
    if (cell(i).contains(p)) return i;
  return -1;
}

void grid_look::paint(canvas& c) const {
  const rect all{0, 0, width(), height()};
  c.fill_rect(all, palette::kWhite);
  const double r = scaled(15) / 2.0;
  c.rounded_rect(rectf(all), r, palette::kWhite);
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    const rect box = cell(i);
    colour text = palette::kText;
    // Hover and selection share the highlight, but the check mark below belongs to the selection
    // alone.
    if (i == selection || i == hover) {
      c.rounded_rect(rectf(box), r, palette::kListHighlight);
      text = palette::kAccent;
    }
    if (i == selection) {
      // The tick is placed from the cell's right edge. With s = 0.5 it starts 25 pixels in from
      // that edge, drops 3 right and 3 down, then rises to 9 right and 4 above the middle.
      const float s = check_scale;
      const int x0 = box.x + box.w - static_cast<int>(std::trunc(50 * s));
      const int ym = (box.y + box.y + box.h) / 2;
      const point pts[3] = {{x0, ym - static_cast<int>(std::trunc(s))},
                            {x0 + static_cast<int>(std::trunc(7 * s)), ym + static_cast<int>(std::trunc(7 * s))},
                            {x0 + static_cast<int>(std::trunc(18 * s)), ym - static_cast<int>(std::trunc(9 * s))}};
      // At least one pixel wide, so the tick doesn't vanish at small scales.
      c.polyline(pts, palette::kAccent, std::max(1, scaled(2)));
    }
    const language_item& item = items[static_cast<std::size_t>(i)];
    text_style style{"R16", text, h_align::left};
    style.or_default = true;
    c.draw_text(box.adjusted(scaled(15), 0, 0, 0), style,
                item.text.empty() ? native_language_name(item.key) : item.text);
  }
}

}  // namespace zr::ui
