// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui_win32/pictures.hpp"

#include <objidl.h>
#include <shlwapi.h>

#include <algorithm>

#include "screens/pictures.hpp"
#include "ui_win32/embedded_files.hpp"

namespace zr::ui::win32 {

std::span<const unsigned char> picture_bytes(picture p) {
  const std::string_view name = picture_file_name(p);
  for (const embedded_file& f : embedded_files())
    if (f.name == name) return {f.data, f.size};
  return {};
}

std::unique_ptr<Gdiplus::Bitmap> decode_png(std::span<const unsigned char> bytes) {
  if (bytes.empty()) return nullptr;
  IStream* stream = ::SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
  if (!stream) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream));
  std::unique_ptr<Gdiplus::Bitmap> copy;
  // GDI+ may read the stream lazily for as long as the image lives: the picture is copied into
  // a bitmap of its own so the stream can go now.
  if (decoded && decoded->GetLastStatus() == Gdiplus::Ok && decoded->GetWidth() > 0 && decoded->GetHeight() > 0) {
    const auto w = static_cast<INT>(decoded->GetWidth());
    const auto h = static_cast<INT>(decoded->GetHeight());
    copy = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppPARGB);
    Gdiplus::Graphics g(copy.get());
    g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    if (copy->GetLastStatus() != Gdiplus::Ok || g.DrawImage(decoded.get(), 0, 0, w, h) != Gdiplus::Ok) copy.reset();
  }
  decoded.reset();
  stream->Release();
  return copy;
}

Gdiplus::Bitmap* picture_cache::get(picture p) {
  auto it = decoded_.find(p);
  if (it == decoded_.end()) it = decoded_.emplace(p, decode_png(picture_bytes(p))).first;
  return it->second.get();
}

}  // namespace zr::ui::win32
