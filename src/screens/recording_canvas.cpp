// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/recording_canvas.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "screens/fonts.hpp"
#include "screens/pictures.hpp"

namespace zr::ui {

namespace {

// The shortest form that reads back as the same double, so 0.5 gives "0.5" and 2.0 gives "2".
// to_chars ignores the locale, which keeps recordings comparable between machines. It also writes
// no terminator, so the string is cut at end.
std::string number(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "nan";
  return std::string(buf, end);
}

std::string hex(colour c) {
  char buf[16];
  // Opaque colours leave the alpha out: red at 255 is "#ff0000", at 128 "#ff000080".
  if (c.a == 255)
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  else
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
  return buf;
}

std::string ints(const rect& r) {
  return std::to_string(r.x) + ' ' + std::to_string(r.y) + ' ' + std::to_string(r.w) + ' ' + std::to_string(r.h);
}

std::string fractions(const rectf& r) {
  return number(r.x) + ' ' + number(r.y) + ' ' + number(r.w) + ' ' + number(r.h);
}

// The text in double quotes; a quote, a backslash and control characters escaped, so that a
// line holds one call whatever the text is.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast comes first because char may be signed: a UTF-8 byte such as 0xC3 would then be
        // negative and be escaped as a control character. Bytes from 0x80 up pass through
        // unchanged.
        if (static_cast<unsigned char>(ch) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(ch)));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + '"';
}

const char* name(h_align a) {
  switch (a) {
    case h_align::left: return "left";
    case h_align::centre: return "centre";
    case h_align::right: return "right";
  }
  return "?";
}

const char* name(v_align a) {
  switch (a) {
    case v_align::top: return "top";
    case v_align::middle: return "middle";
    case v_align::bottom: return "bottom";
  }
  return "?";
}

}  // namespace

void recording_canvas::fill_rect(const rect& r, colour c) { lines_.push_back("fill_rect " + ints(r) + ' ' + hex(c)); }

void recording_canvas::outline_rect(const rect& r, colour c) {
  lines_.push_back("outline_rect " + ints(r) + ' ' + hex(c));
}

void recording_canvas::rounded_rect(const rectf& r, double radius, colour fill, colour pen, double pen_width) {
  std::string line = "rounded_rect " + fractions(r) + ' ' + number(radius) + ' ' + hex(fill);
  // The pen is recorded only when it has a width, so two calls that differ just in the colour of
  // an unused pen give equal lines.
  if (pen_width > 0) line += " pen " + hex(pen) + ' ' + number(pen_width);
  lines_.push_back(std::move(line));
}

void recording_canvas::polyline(std::span<const point> points, colour pen, double width) {
  std::string line = "polyline " + hex(pen) + ' ' + number(width);
  for (const point& p : points) line += ' ' + std::to_string(p.x) + ',' + std::to_string(p.y);
  lines_.push_back(std::move(line));
}

void recording_canvas::draw_picture(picture p, const rect& dest, double degrees) {
  lines_.push_back("draw_picture " + std::string(picture_name(p)) + ' ' + ints(dest) + ' ' + number(degrees));
}

void recording_canvas::draw_text(const rect& r, const text_style& style, std::string_view utf8) {
  // An empty font key is written as "-", which keeps the number of fields before the text
  // constant.
  std::string line = "draw_text " + ints(r) + ' ' + std::string(style.font.empty() ? "-" : style.font) + ' ' +
                     hex(style.color) + ' ' + name(style.h) + ' ' + name(style.v) + ' ' +
                     (style.wrap ? "wrap" : "single") + ' ' + (style.clip ? "clip" : "noclip");
  if (style.or_default) line += " or_default";
  lines_.push_back(line + ' ' + quoted(utf8));
}

void recording_canvas::push_clip(const rect& r) { lines_.push_back("push_clip " + ints(r)); }

void recording_canvas::pop_clip() { lines_.emplace_back("pop_clip"); }

std::string recording_canvas::text() const {
  std::string out;
  for (const std::string& l : lines_) out += l + '\n';
  return out;
}

// Looks the key up in the program's font table and rounds its scaled size, never below 1: a size
// of 16 at scale 1.25 gives 20. An unknown key gives 0, which makes both public measures 0 as
// well.
int fixed_metrics::pixel_size(std::string_view font) const {
  for (const font_key& row : program_fonts())
    if (font == row.key) return std::max(1, static_cast<int>(std::lround(row.size * scale_)));
  return 0;
}

// The height rounds up: 20 pixels give 25, and 21 give 26.25, so 27.
int fixed_metrics::line_height(std::string_view font) { return static_cast<int>(std::ceil(pixel_size(font) * 1.25)); }

int fixed_metrics::text_width(std::string_view font, std::string_view utf8) {
  // Code points: every byte that does not continue a UTF-8 sequence.
  const auto n =
      std::count_if(utf8.begin(), utf8.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; });
  // Multiplies before halving, so that only the total is rounded down: 3 characters at 15 pixels
  // give 45 / 2 = 22, where halving first would give 21.
  return static_cast<int>(n) * pixel_size(font) / 2;
}

}  // namespace zr::ui
