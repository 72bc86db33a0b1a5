// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's pictures: which embedded PNG each one is, and its decoded bitmap.
#include <windows.h>

#include <gdiplus.h>

#include <map>
#include <memory>
#include <span>
#include <string_view>

#include "screens/canvas.hpp"
#include "screens/pictures.hpp"

namespace zr::ui::win32 {

// The embedded bytes of the picture's file; empty when the build embedded none.
std::span<const unsigned char> picture_bytes(picture p);

// Decodes a PNG from memory with GDI+ (GDI+ must be running); null when it is not an image.
std::unique_ptr<Gdiplus::Bitmap> decode_png(std::span<const unsigned char> bytes);

// Each picture decoded once, on first use, and kept.
class picture_cache {
 public:
  // Null when the picture cannot be decoded.
  Gdiplus::Bitmap* get(picture p);

 private:
  std::map<picture, std::unique_ptr<Gdiplus::Bitmap>> decoded_;
};

}  // namespace zr::ui::win32
