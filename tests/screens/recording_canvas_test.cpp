// SPDX-License-Identifier: GPL-3.0-or-later
// The recording canvas's lines, which two backends' drawing is compared by, and the fixed
// measures the recorded layouts use.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "screens/fonts.hpp"
#include "screens/pictures.hpp"
#include "screens/recording_canvas.hpp"

namespace zr::ui {
namespace {

// Each call must add exactly one line, so the expected list also pins the format: call name,
// geometry, colour and options in a fixed order.
TEST(RecordingCanvas, EachCallIsOneLineWithItsNumbersColoursAndText) {
  recording_canvas c;
  // Calling through the base reference checks the interface that drawing code sees, with the
  // overloads and default arguments declared in canvas.
  canvas& any = c;
  any.fill_rect({1, 2, 3, 4}, {255, 0, 16});
  // An alpha of 128 is appended as 80, giving #01020380, while the opaque colours in this test
  // keep six digits.
  any.outline_rect({0, 0, 10, 5}, {1, 2, 3, 128});
  any.rounded_rect(rectf(0.5, 1.5, 9, 8), 7.5, {255, 255, 255});
  any.rounded_rect(rectf(0, 0, 4, 4), 2, {0, 0, 0}, {200, 200, 200}, 1);
  const point pts[] = {{1, 2}, {3, -4}};
  any.polyline(pts, {179, 45, 38}, 2);
  any.draw_picture(picture::spinner, {372, 304, 56, 56}, 40);
  text_style s{"R16", {34, 34, 34}, h_align::left, v_align::top, true, false};
  // Quotes, backslashes, the newline, the tab and control byte 1 must come back escaped, otherwise
  // this text would break the rule of one line per call.
  any.draw_text({0, 1, 2, 3}, s, "a \"b\" \\ c\nd\te\x01");
  // The fields left out here take their defaults, which the expected line shows as centre, middle,
  // single and clip.
  text_style d{"M24", {34, 34, 34}};
  d.or_default = true;
  any.draw_text({0, 0, 8, 8}, d, "Next");
  any.push_clip({5, 6, 7, 8});
  any.pop_clip();
  const std::vector<std::string> want = {
      "fill_rect 1 2 3 4 #ff0010",
      "outline_rect 0 0 10 5 #01020380",
      "rounded_rect 0.5 1.5 9 8 7.5 #ffffff",
      "rounded_rect 0 0 4 4 2 #000000 pen #c8c8c8 1",
      "polyline #b32d26 2 1,2 3,-4",
      "draw_picture spinner 372 304 56 56 40",
      R"(draw_text 0 1 2 3 R16 #222222 left top wrap noclip "a \"b\" \\ c\nd\te\x01")",
      R"(draw_text 0 0 8 8 M24 #222222 centre middle single clip or_default "Next")",
      "push_clip 5 6 7 8",
      "pop_clip",
  };
  EXPECT_EQ(c.lines(), want);
  EXPECT_EQ(c.text().back(), '\n');
}

TEST(RecordingCanvas, PicturesHaveFilesAndNamesOfTheirOwn) {
  // Sets drop duplicates, so a size equal to the picture count proves that no two pictures share a
  // file number or a name.
  std::set<int> files;
  std::set<std::string_view> names;
  for (picture p : all_pictures()) {
    files.insert(picture_file(p));
    names.insert(picture_name(p));
  }
  EXPECT_EQ(files.size(), all_pictures().size());
  EXPECT_EQ(names.size(), all_pictures().size());
  EXPECT_EQ(picture_file(picture::spinner), 333);
  EXPECT_EQ(picture_file(picture::close_button), 328);
}

// In these rows the width is code points times half the key's number times the scale, and the line
// height is 1.25 times that number: HALVO60 gives 3 * 30 = 90 and 75. An unknown key measures 0.
TEST(FixedMetrics, MeasureCodePointsOfTheKeysSize) {
  struct row {
    double scale;
    const char* font;
    const char* text;
    int line, width;
  } rows[] = {
      {1.0, "R16", "abcd", 20, 32},    {1.0, "R16", "日本語", 20, 24},  // three code points, nine bytes
      {1.0, "HALVO60", "1.0", 75, 90}, {2.0, "R16", "ab", 40, 32},     {1.0, "nope", "abc", 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.font) + " " + r.text);
    fixed_metrics m(r.scale);
    EXPECT_EQ(m.line_height(r.font), r.line);
    EXPECT_EQ(m.text_width(r.font, r.text), r.width);
  }
}

TEST(FontKeys, FourteenKeysEachOnce) {
  std::set<std::string> keys;
  for (const font_key& k : program_fonts()) keys.insert(k.key);
  EXPECT_EQ(keys.size(), 14U);
  EXPECT_EQ(program_fonts().size(), 14U);
  // This has to be an ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(find_font_key("R16B"), nullptr);
  EXPECT_TRUE(find_font_key("R16B")->bold);
  EXPECT_EQ(find_font_key("R17"), nullptr);
}

}  // namespace
}  // namespace zr::ui
