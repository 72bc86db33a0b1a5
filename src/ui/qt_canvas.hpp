// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The screens' canvas on a QPainter and their text measures on QFontMetrics, with the fonts of
// the program's registry.
#include <QPainter>

#include "screens/canvas.hpp"

namespace zr::ui {

class qt_canvas : public canvas {
 public:
  explicit qt_canvas(QPainter& p) : p_(p) {}
  void fill_rect(const rect& r, colour c) override;
  void outline_rect(const rect& r, colour c) override;
  void rounded_rect(const rectf& r, double radius, colour fill, colour pen, double pen_width) override;
  void polyline(std::span<const point> points, colour pen, double width) override;
  void draw_picture(picture p, const rect& dest, double degrees) override;
  void draw_text(const rect& r, const text_style& style, std::string_view utf8) override;
  void push_clip(const rect& r) override;
  void pop_clip() override;

 private:
  QPainter& p_;
};

class qt_text_metrics : public text_metrics {
 public:
  int line_height(std::string_view font) override;
  int text_width(std::string_view font, std::string_view utf8) override;
};

// The process's measures (the registry's fonts).
text_metrics& qt_metrics();

}  // namespace zr::ui
