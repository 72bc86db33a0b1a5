// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The screens' canvas on GDI+: a Graphics on an off-screen 32-bit bitmap.
#include <windows.h>

#include <gdiplus.h>

#include <memory>
#include <vector>

#include "screens/canvas.hpp"
#include "ui_win32/fonts.hpp"
#include "ui_win32/pictures.hpp"

namespace zr::ui::win32 {

// An off-screen 32-bit top-down DIB: GDI+ draws into its pixels and a window blits it.
class back_buffer {
 public:
  back_buffer(int width, int height);
  ~back_buffer();
  back_buffer(const back_buffer&) = delete;
  back_buffer& operator=(const back_buffer&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  bool ok() const { return bitmap_ != nullptr; }
  Gdiplus::Bitmap& bitmap() { return *bitmap_; }
  HDC dc() const { return dc_; }
  // The pixel as drawn (opaque; black outside the buffer).
  colour pixel(int x, int y) const;

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP dib_ = nullptr;
  HGDIOBJ old_ = nullptr;
  std::uint32_t* bits_ = nullptr;
  std::unique_ptr<Gdiplus::Bitmap> bitmap_;
};

class gdi_canvas final : public canvas {
 public:
  gdi_canvas(Gdiplus::Bitmap& target, const font_registry& fonts, picture_cache& pictures);
  ~gdi_canvas() override;
  gdi_canvas(const gdi_canvas&) = delete;
  gdi_canvas& operator=(const gdi_canvas&) = delete;

  void fill_rect(const rect& r, colour c) override;
  void outline_rect(const rect& r, colour c) override;
  void rounded_rect(const rectf& r, double radius, colour fill, colour pen = {}, double pen_width = 0) override;
  void polyline(std::span<const point> points, colour pen, double width) override;
  void draw_picture(picture p, const rect& dest, double degrees = 0) override;
  void draw_text(const rect& r, const text_style& style, std::string_view utf8) override;
  void push_clip(const rect& r) override;
  void pop_clip() override;

 private:
  void aliased();
  void antialiased();

  Gdiplus::Graphics g_;
  const font_registry& fonts_;
  picture_cache& pictures_;
  std::vector<Gdiplus::GraphicsState> clips_;
};

}  // namespace zr::ui::win32
