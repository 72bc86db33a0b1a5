// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qt_canvas.hpp"

#include <QFontMetrics>
#include <QPainterPath>
#include <QPen>
#include <vector>

#include "screens/pictures.hpp"
#include "ui/font_registry.hpp"
#include "ui/geometry.hpp"
#include "ui/toolkit.hpp"

namespace zr::ui {

namespace {
// Carries out the drawing calls of the toolkit-neutral canvas on a QPainter and measures text with
// QFontMetrics. Fonts are looked up by key in the shared registry, for painting and measuring
// alike, so both use the same font for the same key. Each drawing call that changes the pen,
// brush, font or transform saves the painter first and restores it after, so nothing leaks into
// the next call. Clips are the exception: they stay on the painter's state stack until popped.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
const QFont* font_of(std::string_view key) { return FontRegistry::Get().Find(qtext(key)); }
}  // namespace

void qt_canvas::fill_rect(const rect& r, colour c) { p_.fillRect(qrect(r), qcolor(c)); }

void qt_canvas::outline_rect(const rect& r, colour c) {
  p_.save();
  p_.setPen(qcolor(c));
  p_.setBrush(Qt::NoBrush);
  // Qt's one-pixel outline extends one pixel past the rectangle's width and height, so a 10 by 10
  // rect is drawn as 9 by 9 to stay inside its bounds.
  p_.drawRect(qrect(r).adjusted(0, 0, -1, -1));
  p_.restore();
}

void qt_canvas::rounded_rect(const rectf& r, double radius, colour fill, colour pen, double pen_width) {
  p_.save();
  p_.setRenderHint(QPainter::Antialiasing);
  // A QPen of width 0 would still draw a one-pixel line, so no outline has to be asked for with
  // NoPen.
  if (pen_width > 0)
    p_.setPen(QPen(qcolor(pen), pen_width));
  else
    p_.setPen(Qt::NoPen);
  p_.setBrush(qcolor(fill));
  p_.drawRoundedRect(QRectF(r.x, r.y, r.w, r.h), radius, radius);
  p_.restore();
}

void qt_canvas::polyline(std::span<const point> points, colour pen, double width) {
  std::vector<QPoint> pts;
  pts.reserve(points.size());
  for (const point& p : points) pts.emplace_back(p.x, p.y);
  p_.save();
  p_.setRenderHint(QPainter::Antialiasing);
  p_.setPen(QPen(qcolor(pen), width));
  p_.setBrush(Qt::NoBrush);
  p_.drawPolyline(pts.data(), static_cast<int>(pts.size()));
  p_.restore();
}

void qt_canvas::draw_picture(picture pic, const rect& dest, double degrees) {
  QImage img = load_png(picture_file(pic));
  if (img.isNull() || img.width() == 0) return;
  p_.save();
  p_.setRenderHint(QPainter::Antialiasing);
  p_.setRenderHint(QPainter::SmoothPixmapTransform);
  if (degrees != 0) {
    // Rotation turns about the painter's origin, so the origin is moved to the centre of dest and
    // back: for a 100 by 40 dest at (10, 20) the pivot is (60, 40).
    QPointF c(dest.x + dest.w * 0.5, dest.y + dest.h * 0.5);
    p_.translate(c);
    p_.rotate(degrees);
    p_.translate(-c);
  }
  p_.drawImage(QRectF(dest.x, dest.y, dest.w, dest.h), img);
  p_.restore();
}

void qt_canvas::draw_text(const rect& r, const text_style& style, std::string_view utf8) {
  const QFont* f = font_of(style.font);
  // A key without a font drops the text, unless the style accepts the painter's current font
  // instead.
  if (!f && !style.or_default) return;
  int flags = style.wrap ? Qt::TextWordWrap : Qt::TextSingleLine;
  switch (style.h) {
    case h_align::left: flags |= Qt::AlignLeft; break;
    case h_align::centre: flags |= Qt::AlignHCenter; break;
    case h_align::right: flags |= Qt::AlignRight; break;
  }
  switch (style.v) {
    case v_align::top: flags |= Qt::AlignTop; break;
    case v_align::middle: flags |= Qt::AlignVCenter; break;
    case v_align::bottom: flags |= Qt::AlignBottom; break;
  }
  if (!style.clip) flags |= Qt::TextDontClip;
  p_.save();
  if (f) p_.setFont(*f);
  p_.setPen(qcolor(style.color));
  p_.drawText(qrect(r), flags, qtext(utf8));
  p_.restore();
}

// The saved state is what pop_clip() returns to, so each push needs its pop, in nested order. An
// inner clip can only narrow the outer one.
void qt_canvas::push_clip(const rect& r) {
  p_.save();
  p_.setClipRect(qrect(r), Qt::IntersectClip);
}

void qt_canvas::pop_clip() { p_.restore(); }

int qt_text_metrics::line_height(std::string_view font) {
  const QFont* f = font_of(font);
  // An unknown font measures 0, here and in text_width(), so a layout must cope with zero sizes.
  return f ? QFontMetrics(*f).height() : 0;
}

int qt_text_metrics::text_width(std::string_view font, std::string_view utf8) {
  const QFont* f = font_of(font);
  return f ? QFontMetrics(*f).horizontalAdvance(qtext(utf8)) : 0;
}

text_metrics& qt_metrics() {
  static qt_text_metrics m;
  return m;
}

}  // namespace zr::ui
