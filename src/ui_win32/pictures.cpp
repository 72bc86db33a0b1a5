// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui_win32/pictures.hpp"

#include <objidl.h>
#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <utility>

#include "ui_win32/embedded_files.hpp"

namespace zr::ui::win32 {

namespace {
// The files keep the numbers the art was delivered with.
constexpr std::array<std::pair<picture, std::string_view>, 9> kFiles{{
    {picture::close_button, "close_328.png"},
    {picture::logo, "logo_317.png"},
    {picture::home_headset, "home_350.png"},
    {picture::connect_steps, "connect_322.png"},
    {picture::steps, "steps_323.png"},
    {picture::version_arrow, "version_arrow_326.png"},
    {picture::failure, "failure_327.png"},
    {picture::spinner, "spinner_333.png"},
    {picture::dropdown_arrow, "dropdown_338.png"},
}};

constexpr std::array<picture, kFiles.size()> kAll = [] {
  std::array<picture, kFiles.size()> all{};
  for (std::size_t i = 0; i < kFiles.size(); ++i) all[i] = kFiles[i].first;
  return all;
}();
}  // namespace

std::string_view picture_file_name(picture p) {
  for (const auto& [pic, name] : kFiles)
    if (pic == p) return name;
  return {};
}

std::span<const picture> all_pictures() { return kAll; }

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
