// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The language grid under the version screen's box: its cells, the selection's check mark and
// its drawing.
#include <string>
#include <vector>

#include "screens/canvas.hpp"

namespace zr::ui {

struct language_item {
  std::string key;
  std::string text;  // shown; the key's native name when empty
};

struct grid_look {
  int cell_w = 0, cell_h = 0, margin_x = 0, margin_y = 0, gap = 0, columns = 3;
  float check_scale = 0.5f;
  std::vector<language_item> items;
  int selection = -1, hover = -1;
  int width() const;
  int height() const;
  rect cell(int i) const;
  // The cell under a point of the grid, or -1.
  int hit(point p) const;
  void paint(canvas& c) const;
};

// The grid's measures for an owner of client_w x client_h pixels.
grid_look grid_for(int client_w, int client_h, std::vector<language_item> items, int selection);

}  // namespace zr::ui
