// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the screens draw on and what they are told: a small canvas in pixels of the surface
// being painted, and plain input events. The screens, popups and controls include this and no
// toolkit; a Qt backend (QPainter) and a Win32 backend (GDI+) implement it, and a recording
// canvas writes every call as a line of text so two backends can be compared call by call.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zr::ui {

struct point {
  int x = 0, y = 0;
  friend bool operator==(const point&, const point&) = default;
};

// Whole pixels; right() and bottom() are one past the last pixel.
struct rect {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  bool contains(point p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
  bool empty() const { return w <= 0 || h <= 0; }
  // Moves the edges: left and top by dl and dt, right and bottom by dr and db.
  rect adjusted(int dl, int dt, int dr, int db) const { return {x + dl, y + dt, w - dl + dr, h - dt + db}; }
  friend bool operator==(const rect&, const rect&) = default;
};

// Fractional rectangles for antialiased shapes (a half-pixel inset keeps a 1 px outline sharp).
struct rectf {
  double x = 0, y = 0, w = 0, h = 0;
  rectf() = default;
  rectf(double left, double top, double width, double height) : x(left), y(top), w(width), h(height) {}
  explicit rectf(const rect& r) : x(r.x), y(r.y), w(r.w), h(r.h) {}
  friend bool operator==(const rectf&, const rectf&) = default;
};

struct colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const colour&, const colour&) = default;
};

// The program's pictures. Their PNG files keep the numbers the art was delivered with
// (see picture_file()).
enum class picture {
  close_button,
  logo,
  home_headset,
  connect_steps,
  steps,
  version_arrow,
  failure,
  spinner,
  dropdown_arrow,
};

enum class h_align { left, centre, right };
enum class v_align { top, middle, bottom };

struct text_style {
  std::string_view font;  // a key of the program's font registry ("M24"); unknown keys draw nothing
  colour color;
  h_align h = h_align::centre;
  v_align v = v_align::middle;
  bool wrap = false;        // break at word boundaries inside the rectangle's width
  bool clip = true;         // false: glyphs may run outside the rectangle
  bool or_default = false;  // an unknown key draws in the toolkit's default face instead of nothing
};

class canvas {
 public:
  virtual ~canvas() = default;

  // Whole-pixel fill, no antialiasing.
  virtual void fill_rect(const rect& r, colour c) = 0;
  // 1 px outline on the pixels just inside r's edges (r.adjusted(0, 0, -1, -1) as a path).
  virtual void outline_rect(const rect& r, colour c) = 0;
  // Antialiased rounded rectangle; radius in pixels for both axes. With pen_width > 0 the
  // outline is stroked centred on the path in `pen`, after the fill.
  virtual void rounded_rect(const rectf& r, double radius, colour fill, colour pen = {}, double pen_width = 0) = 0;
  // Antialiased open polyline of the given pen width.
  virtual void polyline(std::span<const point> points, colour pen, double width) = 0;
  // The picture scaled smoothly into dest, turned by `degrees` (clockwise) about dest's centre.
  // A picture that cannot be loaded draws nothing.
  virtual void draw_picture(picture p, const rect& dest, double degrees = 0) = 0;
  // UTF-8 text in one font of the registry.
  virtual void draw_text(const rect& r, const text_style& style, std::string_view utf8) = 0;
  // Everything drawn until pop_clip() is clipped to r (intersected with the current clip).
  virtual void push_clip(const rect& r) = 0;
  virtual void pop_clip() = 0;
};

// Text measures, outside painting too (layout needs them before the first paint).
class text_metrics {
 public:
  virtual ~text_metrics() = default;
  // The height of one line of the font (0 for an unknown key).
  virtual int line_height(std::string_view font) = 0;
  virtual int text_width(std::string_view font, std::string_view utf8) = 0;
};

// Plain input events, in pixels of the surface.
enum class mouse_button { none, left, other };
struct mouse_event {
  enum class kind { press, release, move, enter, leave } what = kind::move;
  point at;
  mouse_button button = mouse_button::none;
};

enum class key { tab, back_tab, enter, space, escape, other };
struct key_event {
  key k = key::other;
  bool shift = false;
};

}  // namespace zr::ui
