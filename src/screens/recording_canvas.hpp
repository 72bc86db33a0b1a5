// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A canvas that writes each call as one line of text, so that two backends' drawing can be
// compared call by call, and text measures that are the same on every machine for it.
#include <string>
#include <vector>

#include "screens/canvas.hpp"

namespace zr::ui {

// Lines such as
//   fill_rect 0 0 800 600 #e0e3e7
//   draw_text 216 88 380 38 M24 #6c7171 centre middle single clip "Updater Software for Linux PC"
// Colours are #rrggbb, with the alpha appended when it is not opaque; fractions are written in
// the shortest form that reads back the same.
class recording_canvas : public canvas {
 public:
  void fill_rect(const rect& r, colour c) override;
  void outline_rect(const rect& r, colour c) override;
  void rounded_rect(const rectf& r, double radius, colour fill, colour pen, double pen_width) override;
  void polyline(std::span<const point> points, colour pen, double width) override;
  void draw_picture(picture p, const rect& dest, double degrees) override;
  void draw_text(const rect& r, const text_style& style, std::string_view utf8) override;
  void push_clip(const rect& r) override;
  void pop_clip() override;

  const std::vector<std::string>& lines() const { return lines_; }
  // Every line, each ended by a newline.
  std::string text() const;
  void clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

// Measures from the font table alone: a line is the key's pixel size x 1.25 rounded up, a
// character (a code point) half the pixel size. Unknown keys measure 0.
class fixed_metrics : public text_metrics {
 public:
  explicit fixed_metrics(double scale = 1.0) : scale_(scale) {}
  int line_height(std::string_view font) override;
  int text_width(std::string_view font, std::string_view utf8) override;

 private:
  int pixel_size(std::string_view font) const;
  double scale_;
};

}  // namespace zr::ui
