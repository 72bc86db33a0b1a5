// SPDX-License-Identifier: GPL-3.0-or-later
// The embedded art and the program's fonts as GDI+ sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui_fixture.hpp"
#include "ui_win32/embedded_files.hpp"
#include "ui_win32/gdi_canvas.hpp"
#include "ui_win32/pictures.hpp"

namespace zr::ui::win32 {
namespace {

using testing::font_dir;
using testing::program_fonts;

// Checks the embedded pictures against their files on disk, and the program's fonts through the
// registry and the text metrics built on it. Pictures are compared byte by byte, then decoded and
// measured against the size in the file's own header. The font tests mostly share one registry
// from the fixture; those on scale and on a missing folder build their own, since they need a
// different state.
std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes, highest first: 00 00 01 2C gives 300. Each of the upper bytes is widened to
// unsigned before its shift, as a plain int would overflow at a top byte of 128 or more. There is
// no bounds check, so the caller must ensure that at + 3 is inside b.
unsigned big_endian(const std::vector<unsigned char>& b, std::size_t at) {
  return (unsigned{b[at]} << 24) | (unsigned{b[at + 1]} << 16) | (unsigned{b[at + 2]} << 8) | b[at + 3];
}

std::wstring family_name(const Gdiplus::Font& f) {
  Gdiplus::FontFamily family;
  // An empty name stands for failure, which EveryKeyIsRegistered catches by requiring a name.
  if (f.GetFamily(&family) != Gdiplus::Ok) return {};
  WCHAR name[LF_FACESIZE] = {};
  family.GetFamilyName(name);
  return name;
}

TEST(EmbeddedPictures, EveryPictureIsItsFileAndDecodesAtItsSize) {
  std::set<std::string_view> names;
  for (const picture p : all_pictures()) {
    const std::string_view name = picture_file_name(p);
    SCOPED_TRACE(std::string(name));
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(names.insert(name).second) << "two pictures share a file";
    const std::vector<unsigned char> file = read_file(std::string(ZR_PNG_DIR) + "/" + std::string(name));
    // The header reads below go up to byte 23, so a shorter file has to stop the test here.
    ASSERT_GT(file.size(), 24U);
    const std::span<const unsigned char> bytes = picture_bytes(p);
    ASSERT_EQ(bytes.size(), file.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin()));
    // The PNG header's width and height.
    const auto decoded = decode_png(bytes);
    ASSERT_TRUE(decoded);
    // The width sits at byte 16: 8 bytes of PNG signature, 4 of chunk length and 4 of chunk type
    // come before it. The height follows at 20.
    EXPECT_EQ(decoded->GetWidth(), big_endian(file, 16));
    EXPECT_EQ(decoded->GetHeight(), big_endian(file, 20));
  }
  // The names are distinct by now, so equal counts mean that no embedded file is left over.
  EXPECT_EQ(names.size(), embedded_files().size()) << "an embedded file no picture names";
}

TEST(EmbeddedPictures, WhatIsNoImageDecodesToNothing) {
  const unsigned char not_png[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_FALSE(decode_png(not_png));
  EXPECT_FALSE(decode_png({}));
  const std::span<const unsigned char> bytes = picture_bytes(picture::spinner);
  // The first quarter still starts like a real PNG, so the decoder must notice the missing data
  // and not judge by the opening bytes.
  EXPECT_FALSE(decode_png(bytes.first(bytes.size() / 4))) << "a cut file";
}

TEST(ProgramFonts, EveryKeyIsRegistered) {
  std::set<std::string> expected;
  // The qualified name is the table of keys; the bare program_fonts() is the fixture's loaded
  // registry, whose using declaration hides the table here.
  for (const font_key& r : zr::ui::program_fonts()) expected.insert(r.key);
  ASSERT_EQ(expected.size(), 14U);
  const std::vector<std::string> keys = program_fonts().keys();
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected);
  // Each key in the face of its own file: one face per file, and the files' faces differ
  // (Regular and Bold share a family, in two styles).
  std::map<std::string, std::wstring> face_of_file;
  for (const font_key& r : zr::ui::program_fonts()) {
    const Gdiplus::Font* f = program_fonts().find(r.key);
    ASSERT_TRUE(f) << r.key;
    const std::wstring face = family_name(*f);
    EXPECT_NE(face, L"") << r.key;
    // emplace keeps the face stored by the first key of a file, so each later key of that file is
    // compared with the first.
    auto it = face_of_file.emplace(r.file, face).first;
    EXPECT_EQ(it->second, face) << r.key << " and another key of " << r.file;
  }
  EXPECT_NE(face_of_file["Pretendard-Medium.ttf"], face_of_file["Pretendard-Regular.ttf"]);
  EXPECT_NE(face_of_file["HALVO.ttf"], face_of_file["Pretendard-Regular.ttf"]);
  EXPECT_NE(face_of_file["HALVO.ttf"], face_of_file["Pretendard-Medium.ttf"]);
  EXPECT_FALSE(program_fonts().find("m24")) << "keys are compared exactly";
}

TEST(ProgramFonts, SizesAreScaledDesignPixelsOfAtLeastOne) {
  struct row {
    double scale;
    const char* key;
    float pixels;
  };
  // Pixels are design size times scale, made whole: 16 * 1.2037 = 19.26 gives 19, and 60 * 0.65
  // gives 39. 12 * 0.01 = 0.12 would vanish, so it is raised to 1.
  const row rows[] = {
      {1.0, "M24", 24}, {1.5, "M24", 36}, {1.2037, "R16", 19}, {0.65, "HALVO60", 39}, {0.01, "M12", 1},
  };
  for (const row& r : rows) {
    // A new registry for each row, scaled before its fonts are registered, so no size carries over
    // from the row before.
    font_registry fonts;
    fonts.set_scale(r.scale);
    ASSERT_EQ(fonts.register_program_fonts(font_dir()), 14) << "at " << r.scale;
    const Gdiplus::Font* f = fonts.find(r.key);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetSize(), r.pixels) << r.key << " at " << r.scale;
    EXPECT_EQ(f->GetUnit(), Gdiplus::UnitPixel);
  }
}

TEST(ProgramFonts, AMissingFolderRegistersNothing) {
  font_registry fonts;
  EXPECT_EQ(fonts.register_program_fonts(font_dir() + L"\\missing"), 0);
  EXPECT_FALSE(fonts.find("M24"));
}

TEST(ProgramFonts, BoldKeysAreBoldWhereTheFaceHasIt) {
  // B24 is the Bold file; the Regular file's bold keys stay as wide as their plain keys or wider.
  gdi_text_metrics metrics(program_fonts());
  EXPECT_GE(metrics.text_width("R16B", "Update"), metrics.text_width("R16", "Update"));
  EXPECT_TRUE(program_fonts().find("B24")->GetStyle() & Gdiplus::FontStyleBold);
}

TEST(ProgramFonts, KanaAndKanjiAreDrawnInTheFaceThatHasThem) {
  struct row {
    const char* text;
    bool cjk;
  };
  // Kana and full-width Latin count as CJK here along with the ideographs; Hangul and Cyrillic do
  // not.
  const row rows[] = {
      {"English", false}, {"한국어", false}, {"Русский", false}, {"日本語", true},
      {"中文", true},     {"にほん", true},  {"カナ", true},     {"Ａ", true},
  };
  for (const row& r : rows) {
    EXPECT_EQ(needs_cjk_face(r.text), r.cjk) << r.text;
    const Gdiplus::Font* plain = program_fonts().find("R16");
    const Gdiplus::Font* chosen = program_fonts().find("R16", r.text);
    ASSERT_TRUE(chosen);
    // Pointers are compared: text that needs no CJK face must get the very same font object as a
    // lookup without text.
    EXPECT_EQ(chosen != plain, r.cjk) << r.text;
    EXPECT_EQ(family_name(*chosen).find(L"JP") != std::wstring::npos, r.cjk) << r.text;
  }
}

TEST(TextMetrics, LineHeightAndWidthFollowTheFont) {
  gdi_text_metrics metrics(program_fonts());
  // An unknown key measures 0 and does not fall back to another font.
  EXPECT_EQ(metrics.line_height("nope"), 0);
  EXPECT_EQ(metrics.text_width("nope", "HH"), 0);
  EXPECT_EQ(metrics.text_width("M24", ""), 0);
  const int h12 = metrics.line_height("M12"), h24 = metrics.line_height("M24");
  EXPECT_GE(h24, 24);
  EXPECT_LT(h24, 48);
  // Both heights are whole pixels, so doubling the smaller one may miss by a rounding step or two.
  EXPECT_NEAR(h24, 2 * h12, 2);
  const int one = metrics.text_width("M24", "H"), three = metrics.text_width("M24", "HHH");
  EXPECT_GT(one, 0);
  EXPECT_NEAR(three, 3 * one, 3);
  EXPECT_GT(metrics.text_width("M24", "H H"), metrics.text_width("M24", "HH")) << "spaces count";
  EXPECT_GT(metrics.text_width("M24", "日本語"), 2 * metrics.text_width("M24", "H"));
}

}  // namespace
}  // namespace zr::ui::win32
