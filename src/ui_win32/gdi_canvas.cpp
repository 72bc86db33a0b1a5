// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui_win32/gdi_canvas.hpp"

#include <algorithm>

#include "platform/windows/wide_text.hpp"

namespace zr::ui::win32 {

namespace {
Gdiplus::Color to_gdi(colour c) { return Gdiplus::Color(c.a, c.r, c.g, c.b); }

Gdiplus::RectF to_gdi(const rectf& r) {
  return {static_cast<Gdiplus::REAL>(r.x), static_cast<Gdiplus::REAL>(r.y), static_cast<Gdiplus::REAL>(r.w),
          static_cast<Gdiplus::REAL>(r.h)};
}

Gdiplus::StringAlignment to_gdi(h_align a) {
  switch (a) {
    case h_align::left: return Gdiplus::StringAlignmentNear;
    case h_align::centre: return Gdiplus::StringAlignmentCenter;
    case h_align::right: return Gdiplus::StringAlignmentFar;
  }
  return Gdiplus::StringAlignmentCenter;
}

// A style that asks for the default face when its key is missing; styles made before that
// choice existed never do.
template <typename Style>
bool or_default(const Style& s) {
  if constexpr (requires { s.or_default; })
    return s.or_default;
  else
    return false;
}

Gdiplus::StringAlignment to_gdi(v_align a) {
  switch (a) {
    case v_align::top: return Gdiplus::StringAlignmentNear;
    case v_align::middle: return Gdiplus::StringAlignmentCenter;
    case v_align::bottom: return Gdiplus::StringAlignmentFar;
  }
  return Gdiplus::StringAlignmentCenter;
}
}  // namespace

back_buffer::back_buffer(int width, int height) : width_(std::max(1, width)), height_(std::max(1, height)) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width_;
  info.bmiHeader.biHeight = -height_;  // top-down: row 0 is the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dc_ = ::CreateCompatibleDC(nullptr);
  dib_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dc_ || !dib_ || !bits) return;
  old_ = ::SelectObject(dc_, dib_);
  bits_ = static_cast<std::uint32_t*>(bits);
  // The window shows no alpha: the pixels are drawn as opaque RGB.
  bitmap_ =
      std::make_unique<Gdiplus::Bitmap>(width_, height_, width_ * 4, PixelFormat32bppRGB, static_cast<BYTE*>(bits));
  if (bitmap_->GetLastStatus() != Gdiplus::Ok) bitmap_.reset();
}

back_buffer::~back_buffer() {
  bitmap_.reset();
  if (old_) ::SelectObject(dc_, old_);
  if (dib_) ::DeleteObject(dib_);
  if (dc_) ::DeleteDC(dc_);
}

colour back_buffer::pixel(int x, int y) const {
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  ::GdiFlush();
  const std::uint32_t v =
      bits_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
  return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 255};
}

gdi_canvas::gdi_canvas(Gdiplus::Bitmap& target, const font_registry& fonts, picture_cache& pictures)
    : g_(&target), fonts_(fonts), pictures_(pictures) {
  g_.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
  g_.SetCompositingQuality(Gdiplus::CompositingQualityHighQuality);
}

gdi_canvas::~gdi_canvas() {
  while (!clips_.empty()) pop_clip();
}

// Whole pixels: a pixel's square is [x, x + 1), as in the screens' coordinates.
void gdi_canvas::aliased() {
  g_.SetSmoothingMode(Gdiplus::SmoothingModeNone);
  g_.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
}

void gdi_canvas::antialiased() {
  g_.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g_.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
}

void gdi_canvas::fill_rect(const rect& r, colour c) {
  if (r.empty()) return;
  aliased();
  Gdiplus::SolidBrush brush(to_gdi(c));
  g_.FillRectangle(&brush, r.x, r.y, r.w, r.h);
}

// Four one-pixel strips: the same pixels whatever the rasteriser makes of a stroke's ends.
void gdi_canvas::outline_rect(const rect& r, colour c) {
  if (r.empty()) return;
  aliased();
  Gdiplus::SolidBrush brush(to_gdi(c));
  g_.FillRectangle(&brush, r.x, r.y, r.w, 1);
  if (r.h > 1) g_.FillRectangle(&brush, r.x, r.bottom() - 1, r.w, 1);
  if (r.h > 2) {
    g_.FillRectangle(&brush, r.x, r.y + 1, 1, r.h - 2);
    if (r.w > 1) g_.FillRectangle(&brush, r.right() - 1, r.y + 1, 1, r.h - 2);
  }
}

void gdi_canvas::rounded_rect(const rectf& r, double radius, colour fill, colour pen, double pen_width) {
  if (r.w <= 0 || r.h <= 0) return;
  antialiased();
  const Gdiplus::RectF box = to_gdi(r);
  Gdiplus::GraphicsPath path;
  const auto d = static_cast<Gdiplus::REAL>(std::min({radius * 2, r.w, r.h}));
  if (d <= 0) {
    path.AddRectangle(box);
  } else {
    path.AddArc(box.X, box.Y, d, d, 180, 90);
    path.AddArc(box.X + box.Width - d, box.Y, d, d, 270, 90);
    path.AddArc(box.X + box.Width - d, box.Y + box.Height - d, d, d, 0, 90);
    path.AddArc(box.X, box.Y + box.Height - d, d, d, 90, 90);
    path.CloseFigure();
  }
  Gdiplus::SolidBrush brush(to_gdi(fill));
  g_.FillPath(&brush, &path);
  if (pen_width > 0) {
    Gdiplus::Pen p(to_gdi(pen), static_cast<Gdiplus::REAL>(pen_width));
    g_.DrawPath(&p, &path);
  }
}

void gdi_canvas::polyline(std::span<const point> points, colour pen, double width) {
  if (points.size() < 2 || width <= 0) return;
  antialiased();
  std::vector<Gdiplus::PointF> pts;
  pts.reserve(points.size());
  for (const point& p : points) pts.emplace_back(static_cast<Gdiplus::REAL>(p.x), static_cast<Gdiplus::REAL>(p.y));
  Gdiplus::Pen p(to_gdi(pen), static_cast<Gdiplus::REAL>(width));
  // The ends and joins of the other backend's default pen.
  p.SetLineCap(Gdiplus::LineCapSquare, Gdiplus::LineCapSquare, Gdiplus::DashCapFlat);
  p.SetLineJoin(Gdiplus::LineJoinBevel);
  g_.DrawLines(&p, pts.data(), static_cast<INT>(pts.size()));
}

void gdi_canvas::draw_picture(picture pic, const rect& dest, double degrees) {
  Gdiplus::Bitmap* bitmap = pictures_.get(pic);
  if (!bitmap || dest.empty()) return;
  const Gdiplus::GraphicsState state = g_.Save();
  g_.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  g_.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  g_.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  if (degrees != 0) {
    const auto cx = static_cast<Gdiplus::REAL>(dest.x + dest.w * 0.5);
    const auto cy = static_cast<Gdiplus::REAL>(dest.y + dest.h * 0.5);
    g_.TranslateTransform(cx, cy);
    g_.RotateTransform(static_cast<Gdiplus::REAL>(degrees));
    g_.TranslateTransform(-cx, -cy);
  }
  g_.DrawImage(bitmap, Gdiplus::Rect(dest.x, dest.y, dest.w, dest.h));
  g_.Restore(state);
}

void gdi_canvas::draw_text(const rect& r, const text_style& style, std::string_view utf8) {
  const Gdiplus::Font* font = fonts_.find(style.font, utf8);
  if (!font && or_default(style)) font = fonts_.default_font();
  if (!font || utf8.empty()) return;
  const std::wstring text = zr::win::widen(utf8);
  const auto length = static_cast<INT>(text.size());
  // Typographic: no padding of a sixth of the em either side, so left and right land on the
  // rectangle's edges. The clip is the canvas's own, the same on every GDI+.
  Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
  INT flags = Gdiplus::StringFormatFlagsMeasureTrailingSpaces | Gdiplus::StringFormatFlagsNoClip;
  if (!style.wrap) flags |= Gdiplus::StringFormatFlagsNoWrap;
  format.SetFormatFlags(flags);
  format.SetTrimming(Gdiplus::StringTrimmingNone);
  format.SetAlignment(to_gdi(style.h));
  format.SetLineAlignment(to_gdi(style.v));
  Gdiplus::RectF layout = to_gdi(rectf(r));
  if (!style.wrap) {
    // A line wider than the rectangle runs out of it on the side away from its alignment
    // (both sides when centred): the layout is widened to the line, since some GDI+ versions
    // drop the glyphs past the layout's edge even without a clip.
    Gdiplus::RectF line;
    if (g_.MeasureString(text.c_str(), length, font, Gdiplus::PointF(0, 0), &format, &line) == Gdiplus::Ok &&
        line.Width > layout.Width) {
      const Gdiplus::REAL extra = line.Width + 1 - layout.Width;
      if (style.h == h_align::centre) layout.X -= extra / 2;
      if (style.h == h_align::right) layout.X -= extra;
      layout.Width += extra;
    }
  }
  Gdiplus::SolidBrush brush(to_gdi(style.color));
  if (style.clip) push_clip(r);
  g_.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g_.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  g_.DrawString(text.c_str(), length, font, layout, &format, &brush);
  if (style.clip) pop_clip();
}

void gdi_canvas::push_clip(const rect& r) {
  clips_.push_back(g_.Save());
  g_.IntersectClip(Gdiplus::Rect(r.x, r.y, std::max(0, r.w), std::max(0, r.h)));
}

void gdi_canvas::pop_clip() {
  if (clips_.empty()) return;
  g_.Restore(clips_.back());
  clips_.pop_back();
}

}  // namespace zr::ui::win32
