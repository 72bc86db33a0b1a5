// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui_win32/fonts.hpp"

#include <algorithm>
#include <cmath>

#include "platform/windows/wide_text.hpp"

namespace zr::ui::win32 {

namespace {
// Loads font files into GDI+ private collections, keeps a main font and an optional CJK font under
// each key, and measures text with them. Registration runs from a file to its families to a font
// at the scaled pixel size, so the scale has to be set before the keys are added. Lookup then
// picks between a key's two faces by scanning the text, and the measuring class goes through the
// same lookup. The fonts depend on the loaded files, which the registry keeps until it is
// destroyed.
bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x2FFFF);
}
}  // namespace

// Decodes UTF-8 by hand and stops at the first match. The bytes E3 81 82 give 0x3, then 0xC1, then
// 0x3042, which lies in the first range, so the answer is true. Hangul such as U+AC00 lies outside
// the ranges and stays in the main face.
bool needs_cjk_face(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    int extra = 0;
    char32_t c = lead;
    if (lead >= 0xF0) {
      extra = 3;
      c = lead & 0x07U;
    } else if (lead >= 0xE0) {
      extra = 2;
      c = lead & 0x0FU;
    } else if (lead >= 0xC0) {
      extra = 1;
      c = lead & 0x1FU;
    }
    ++i;
    // The size check ends a sequence cut off by the end of the text, so nothing is read past it.
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3FU);
    if (is_cjk(c)) return true;
  }
  return false;
}

font_registry::~font_registry() {
  // The fonts refer to the collections' families: they go first.
  default_.reset();
  fonts_.clear();
  files_.clear();
}

// One collection per file, so the families a key may name are those of its own file.
const font_registry::file* font_registry::add_file(const std::wstring& path) {
  // Returned pointers stay valid as the vector grows, because each file has its own heap
  // allocation.
  for (const auto& f : files_)
    if (f->path == path) return f.get();
  auto f = std::make_unique<file>();
  f->path = path;
  f->collection = std::make_unique<Gdiplus::PrivateFontCollection>();
  // A file that fails here or below is not stored, so a later call with the same path tries again.
  if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  if (f->collection->AddFontFile(path.c_str()) != Gdiplus::Ok) return nullptr;
  const INT count = f->collection->GetFamilyCount();
  if (count <= 0) return nullptr;
  f->families = std::make_unique<Gdiplus::FontFamily[]>(static_cast<std::size_t>(count));
  if (f->collection->GetFamilies(count, f->families.get(), &f->family_count) != Gdiplus::Ok || f->family_count <= 0)
    return nullptr;
  files_.push_back(std::move(f));
  return files_.back().get();
}

std::unique_ptr<Gdiplus::Font> font_registry::make_font(const file& f, std::string_view face, int pixels,
                                                        bool bold) const {
  const std::wstring wanted = zr::win::widen(face);
  const Gdiplus::FontFamily* family = &f.families[0];
  for (INT i = 0; i < f.family_count; ++i) {
    WCHAR name[LF_FACESIZE] = {};
    if (f.families[i].GetFamilyName(name) == Gdiplus::Ok && wanted == name) {
      family = &f.families[i];
      break;
    }
  }
  // A bold key of a file without a bold style is drawn in the file's own style: GDI+ makes
  // no bold of a private face that has none.
  const INT style = bold && family->IsStyleAvailable(Gdiplus::FontStyleBold) ? Gdiplus::FontStyleBold
                    : family->IsStyleAvailable(Gdiplus::FontStyleRegular)    ? Gdiplus::FontStyleRegular
                                                                             : Gdiplus::FontStyleBold;
  // UnitPixel keeps the size independent of the screen's DPI; scaling has already been applied by
  // add_font.
  auto font = std::make_unique<Gdiplus::Font>(family, static_cast<Gdiplus::REAL>(pixels), style, Gdiplus::UnitPixel);
  if (font->GetLastStatus() != Gdiplus::Ok || !font->IsAvailable()) return nullptr;
  return font;
}

bool font_registry::add_font(const std::wstring& path, std::string_view face, std::string_view key, int size, bool bold,
                             const std::wstring& cjk_path) {
  const file* f = add_file(path);
  if (!f) return false;
  // With size 14 and scale 1.25 the product 17.5 rounds to 18.
  const int pixels = std::max(1, static_cast<int>(std::lround(size * scale_)));
  entry e;
  e.font = make_font(*f, face, pixels, bold);
  if (!e.font) return false;
  // A missing or unusable CJK file does not fail the key: find() then returns the main font for
  // every text.
  if (!cjk_path.empty())
    if (const file* cjk = add_file(cjk_path)) e.cjk = make_font(*cjk, {}, pixels, bold);
  // Registering a key again destroys its previous fonts, so pointers find() gave out for it become
  // invalid.
  fonts_[std::string(key)] = std::move(e);
  return true;
}

const Gdiplus::Font* font_registry::find(std::string_view key, std::string_view for_text) const {
  auto it = fonts_.find(key);
  if (it == fonts_.end()) return nullptr;
  if (it->second.cjk && needs_cjk_face(for_text)) return it->second.cjk.get();
  return it->second.font.get();
}

int font_registry::register_program_fonts(const std::wstring& dir) {
  int n = 0;
  for (const font_key& r : program_fonts())
    if (add_font(dir + L"\\" + zr::win::widen(r.file), r.face, r.key, r.size, r.bold,
                 dir + L"\\" + zr::win::widen(fallback_font_file(r))))
      ++n;
  return n;
}

std::vector<std::string> font_registry::keys() const {
  std::vector<std::string> out;
  out.reserve(fonts_.size());
  for (const auto& [key, e] : fonts_) out.push_back(key);
  return out;
}

const Gdiplus::Font* font_registry::default_font() const {
  if (default_made_) return default_.get();
  // Set before the attempt, so a failure is remembered too and later calls return null without
  // asking the system again.
  default_made_ = true;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return nullptr;
  HDC screen = ::GetDC(nullptr);
  auto font = std::make_unique<Gdiplus::Font>(screen, &metrics.lfMessageFont);
  ::ReleaseDC(nullptr, screen);
  if (font->GetLastStatus() == Gdiplus::Ok && font->IsAvailable()) default_ = std::move(font);
  return default_.get();
}

int font_line_height(const Gdiplus::Font& font) {
  Gdiplus::FontFamily family;
  if (font.GetFamily(&family) != Gdiplus::Ok) return 0;
  const INT style = font.GetStyle();
  const UINT16 em = family.GetEmHeight(style);
  if (em == 0) return 0;
  // With ascent 1900, descent 500, em 2048 and size 16, the height is 18.75, rounded to 19.
  const double cell = family.GetCellAscent(style) + family.GetCellDescent(style);
  return static_cast<int>(std::lround(cell * font.GetSize() / em));
}

gdi_text_metrics::gdi_text_metrics(const font_registry& fonts) : fonts_(fonts) {
  graphics_.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
}

// No text is passed to find(), so the height is the main face's even where text_width() measures
// in the CJK face.
int gdi_text_metrics::line_height(std::string_view font) {
  const Gdiplus::Font* f = fonts_.find(font);
  return f ? font_line_height(*f) : 0;
}

int gdi_text_metrics::text_width(std::string_view font, std::string_view utf8) {
  const Gdiplus::Font* f = fonts_.find(font, utf8);
  if (!f || utf8.empty()) return 0;
  const std::wstring text = zr::win::widen(utf8);
  Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
  // gdi_canvas::draw_text sets the same flags for unwrapped text; different ones here would make
  // measured and drawn widths disagree.
  format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces |
                        Gdiplus::StringFormatFlagsNoClip);
  Gdiplus::RectF box;
  if (graphics_.MeasureString(text.c_str(), static_cast<INT>(text.size()), f, Gdiplus::PointF(0, 0), &format, &box) !=
      Gdiplus::Ok)
    return 0;
  // Rounding up keeps the result from being narrower than the measured line: 40.2 becomes 41.
  return static_cast<int>(std::ceil(box.Width));
}

}  // namespace zr::ui::win32
