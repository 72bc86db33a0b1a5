// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's fonts on GDI+: the files of the `font` folder in private collections, one
// font per key at the Linux program's pixel sizes, and the text measures taken with them.
#include <windows.h>

#include <gdiplus.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "screens/canvas.hpp"
#include "screens/fonts.hpp"

namespace zr::ui::win32 {

// true when the text holds a character of the kana, CJK or full-width blocks: such a text is
// drawn and measured whole in the key's CJK face, which has the same Latin, Hangul and Cyrillic.
bool needs_cjk_face(std::string_view utf8);

class font_registry {
 public:
  font_registry() = default;
  ~font_registry();
  font_registry(const font_registry&) = delete;
  font_registry& operator=(const font_registry&) = delete;

  // Pixel size of every font made after: max(1, lround(size x scale)).
  void set_scale(double scale) { scale_ = scale > 0 ? scale : 1.0; }

  // Adds the file (once per path) and stores under key a font of the family named `face` when
  // the file declares it, else the file's first family. false when the file cannot be added.
  bool add_font(const std::wstring& path, std::string_view face, std::string_view key, int size, bool bold,
                const std::wstring& cjk_path = {});
  // The key's font, or null; with `for_text`, the CJK face when the text needs it and it exists.
  const Gdiplus::Font* find(std::string_view key, std::string_view for_text = {}) const;

  // Registers the program's fourteen keys from `dir` (the `font` folder); how many it made.
  int register_program_fonts(const std::wstring& dir);

  // Every key registered.
  std::vector<std::string> keys() const;

  // The system's message font (the face of its dialogs) at its own size, for the texts that are
  // drawn even when their key is missing; null when the system has none.
  const Gdiplus::Font* default_font() const;

 private:
  struct file {
    std::wstring path;
    std::unique_ptr<Gdiplus::PrivateFontCollection> collection;
    std::unique_ptr<Gdiplus::FontFamily[]> families;  // GDI+ families do not copy
    INT family_count = 0;
  };
  struct entry {
    std::unique_ptr<Gdiplus::Font> font;
    std::unique_ptr<Gdiplus::Font> cjk;
  };
  const file* add_file(const std::wstring& path);
  std::unique_ptr<Gdiplus::Font> make_font(const file& f, std::string_view face, int pixels, bool bold) const;

  std::vector<std::unique_ptr<file>> files_;
  std::map<std::string, entry, std::less<>> fonts_;
  mutable std::unique_ptr<Gdiplus::Font> default_;
  mutable bool default_made_ = false;
  double scale_ = 1.0;
};

// Line height and advance width of the registry's fonts (GDI+ must be running).
class gdi_text_metrics final : public text_metrics {
 public:
  explicit gdi_text_metrics(const font_registry& fonts);
  int line_height(std::string_view font) override;
  int text_width(std::string_view font, std::string_view utf8) override;

 private:
  const font_registry& fonts_;
  Gdiplus::Bitmap scratch_{1, 1, PixelFormat32bppPARGB};
  Gdiplus::Graphics graphics_{&scratch_};
};

// One line of the font in pixels: the family's cell ascent plus descent at its em size.
int font_line_height(const Gdiplus::Font& font);

}  // namespace zr::ui::win32
