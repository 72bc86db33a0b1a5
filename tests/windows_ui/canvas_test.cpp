// SPDX-License-Identifier: GPL-3.0-or-later
// The GDI+ canvas read back from its bitmap: a fixed scene whose pixels are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "ui_fixture.hpp"
#include "ui_win32/gdi_canvas.hpp"

namespace zr::ui::win32 {
namespace {

using testing::program_fonts;

// Draws small scenes through the canvas into an in-memory bitmap, then judges the bitmap's pixels.
// Each scene is drawn in its own block, so the canvas is gone before the first pixel is read; a
// new test must keep that order. Shapes are probed at exact pixels, while text, whose glyph pixels
// depend on the font, is reduced to the box or the rows its dark pixels fill. Pictures are
// compared with another drawing or checked for staying inside their rectangle.
constexpr colour kWhite{255, 255, 255};
constexpr colour kRed{200, 0, 0};
constexpr colour kBlue{0, 0, 200};
constexpr colour kGreen{0, 160, 0};
constexpr colour kBlack{0, 0, 0};

// Bitmap, picture cache and canvas factory for one scene. The constructor's body may already call
// canvas(), because both members are built by then; that temporary canvas ends with the statement,
// so the white is in place before a test draws.
struct surface_under_test {
  // Cleared to white.
  surface_under_test(int w, int h) : buffer(w, h) { canvas().fill_rect({0, 0, w, h}, kWhite); }
  back_buffer buffer;
  picture_cache pictures;
  // A canvas on the buffer; drawing ends with the canvas.
  gdi_canvas canvas() { return gdi_canvas(buffer.bitmap(), program_fonts(), pictures); }
};

// Dark means a channel average below 128. Faint antialiased edge pixels on white do not count,
// while the pure red, blue and green used here would.
bool dark(colour c) { return c.r + c.g + c.b < 3 * 128; }

// The box around every dark pixel inside `area`, or none.
std::optional<rect> ink(const back_buffer& b, const rect& area) {
  // The box starts inside out, with its low edges past the area and its high edges before it. The
  // first dark pixel sets all four, and if there is none x1 stays below x0, which is the test for
  // "none".
  int x0 = area.right(), y0 = area.bottom(), x1 = area.x - 1, y1 = area.y - 1;
  for (int y = area.y; y < area.bottom(); ++y)
    for (int x = area.x; x < area.right(); ++x)
      if (dark(b.pixel(x, y))) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  if (x1 < x0) return std::nullopt;
  // Both ends are inclusive, hence the + 1: a single dark pixel at (5, 7) gives {5, 7, 1, 1}.
  return rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Runs of rows holding ink: one per line of text.
int ink_lines(const back_buffer& b, const rect& area) {
  int lines = 0;
  bool in_line = false;
  for (int y = area.y; y < area.bottom(); ++y) {
    bool any = false;
    for (int x = area.x; x < area.right() && !any; ++x) any = dark(b.pixel(x, y));
    // A line is counted where ink begins after a blank row. A glyph with a gap in its height, such
    // as an "i", would count twice, so the tests draw capital H.
    if (any && !in_line) ++lines;
    in_line = any;
  }
  return lines;
}

TEST(GdiCanvas, ShapesCoverExactlyTheirPixels) {
  surface_under_test s(200, 120);
  {
    gdi_canvas c = s.canvas();
    c.fill_rect({10, 10, 20, 10}, kRed);
    // The outline stays inside its rectangle: x 40 with width 20 puts the right edge on column 59,
    // and the bottom one on row 19.
    c.outline_rect({40, 10, 20, 10}, kBlue);
    // With radius 10 the corner's arc is centred on (80, 20). The centre of pixel (71, 11) is 8.5
    // away on both axes, about 12 in all, so it must stay white.
    c.rounded_rect(rectf(70, 10, 40, 40), 10, kGreen);
    c.push_clip({120, 10, 20, 20});
    // Larger than the clip on every side, so black may only reach columns 120 to 139 and rows 10
    // to 29.
    c.fill_rect({110, 0, 60, 60}, kBlack);
    c.pop_clip();
    // The clip is gone after pop_clip.
    c.fill_rect({150, 40, 5, 5}, kBlack);
    const point line[] = {{10, 80}, {60, 80}};
    // Three pixels thick about y 80, so the probe four rows lower has to be white.
    c.polyline(line, kBlack, 3);
  }
  struct probe {
    point at;
    colour expected;
    const char* what;
  };
  const probe probes[] = {
      {{10, 10}, kRed, "fill: first pixel"},
      {{29, 19}, kRed, "fill: last pixel"},
      {{30, 10}, kWhite, "fill: one right of it"},
      {{10, 20}, kWhite, "fill: one below it"},
      {{9, 10}, kWhite, "fill: one left of it"},
      {{40, 10}, kBlue, "outline: top left"},
      {{59, 19}, kBlue, "outline: bottom right, inside the rectangle"},
      {{59, 10}, kBlue, "outline: top right"},
      {{40, 19}, kBlue, "outline: bottom left"},
      {{50, 15}, kWhite, "outline: not filled"},
      {{60, 10}, kWhite, "outline: nothing past the right edge"},
      {{40, 20}, kWhite, "outline: nothing past the bottom edge"},
      {{90, 30}, kGreen, "rounded: centre"},
      {{70, 30}, kGreen, "rounded: its left edge, no outline without a pen"},
      {{90, 10}, kGreen, "rounded: its top edge, no outline without a pen"},
      {{72, 30}, kGreen, "rounded: straight left edge"},
      {{70, 10}, kWhite, "rounded: corner left unpainted"},
      {{71, 11}, kWhite, "rounded: corner left unpainted, inside the box"},
      {{109, 49}, kWhite, "rounded: opposite corner unpainted"},
      {{125, 15}, kBlack, "clip: inside"},
      {{139, 29}, kBlack, "clip: its last pixel"},
      {{119, 15}, kWhite, "clip: left of it"},
      {{140, 15}, kWhite, "clip: right of it"},
      {{125, 30}, kWhite, "clip: below it"},
      {{125, 5}, kWhite, "clip: above it"},
      {{152, 42}, kBlack, "fill after pop_clip"},
      {{35, 80}, kBlack, "polyline: on the line"},
      {{35, 84}, kWhite, "polyline: beside it"},
  };
  for (const probe& p : probes) {
    const colour got = s.buffer.pixel(p.at.x, p.at.y);
    EXPECT_EQ(got, p.expected) << p.what << " at " << p.at.x << "," << p.at.y << ": " << int(got.r) << "," << int(got.g)
                               << "," << int(got.b);
  }
}

TEST(GdiCanvas, AThinOutlineCoversEachPixelOnce) {
  // A translucent colour shows a pixel painted twice.
  const colour half_black{0, 0, 0, 128};
  // One row, one column and one pixel make opposite edges coincide; in the 2x2 square each pixel
  // is a corner where two edges meet. These are the shapes in which a naive outline paints twice.
  for (const rect r : {rect{10, 10, 20, 1}, rect{10, 10, 1, 20}, rect{10, 10, 1, 1}, rect{10, 10, 2, 2}}) {
    surface_under_test s(40, 40);
    {
      gdi_canvas c = s.canvas();
      c.outline_rect(r, half_black);
    }
    const colour once = s.buffer.pixel(r.x, r.y);
    // Alpha 128 of black over white leaves 255 * 127 / 255 = 127. A second coat would bring it
    // down to about 63, far beyond the tolerance.
    EXPECT_NEAR(once.r, 127, 2) << r.w << "x" << r.h;
    EXPECT_EQ(s.buffer.pixel(r.right() - 1, r.bottom() - 1), once) << r.w << "x" << r.h;
  }
}

TEST(GdiCanvas, RoundedOutlineIsStrokedAfterTheFill) {
  surface_under_test s(60, 60);
  {
    gdi_canvas c = s.canvas();
    // The half-pixel offset centres the 1 px stroke on a pixel: a path at 10.5 spans 10 to 11.
    c.rounded_rect(rectf(10.5, 10.5, 39, 39), 6, kGreen, kBlack, 1);
  }
  EXPECT_EQ(s.buffer.pixel(30, 30), kGreen);
  // Within a pixel of the path: Wine's rasteriser puts a 1 px stroke half a pixel lower and
  // further right than the pixel offset asks.
  EXPECT_TRUE(dark(s.buffer.pixel(30, 10)) || dark(s.buffer.pixel(30, 11))) << "top edge";
  EXPECT_TRUE(dark(s.buffer.pixel(10, 30)) || dark(s.buffer.pixel(11, 30))) << "left edge";
  EXPECT_EQ(s.buffer.pixel(30, 8), kWhite) << "outside";
  // Just within the stroke, so green here shows that the fill reaches the outline.
  EXPECT_EQ(s.buffer.pixel(30, 13), kGreen) << "inside, filled";
  EXPECT_EQ(s.buffer.pixel(10, 10), kWhite) << "corner";
}

TEST(GdiCanvas, NestedClipsIntersect) {
  surface_under_test s(60, 60);
  {
    gdi_canvas c = s.canvas();
    c.push_clip({0, 0, 30, 30});
    // The two clips share only {20, 20, 10, 10}. Of the probes below, (25, 25) is in both, (35,
    // 25) only in the inner and (15, 15) only in the outer.
    c.push_clip({20, 20, 30, 30});
    c.fill_rect({0, 0, 60, 60}, kBlack);
    c.pop_clip();
    // Shows that one pop brings back the outer clip and does not lift clipping altogether.
    c.fill_rect({0, 40, 10, 10}, kRed);  // outside the outer clip still
    c.pop_clip();
  }
  EXPECT_EQ(s.buffer.pixel(25, 25), kBlack);
  EXPECT_EQ(s.buffer.pixel(35, 25), kWhite);
  EXPECT_EQ(s.buffer.pixel(15, 15), kWhite);
  EXPECT_EQ(s.buffer.pixel(5, 45), kWhite);
}

// Mean difference per channel between the drawn square and `expected` at each pixel.
double mean_difference(const back_buffer& drawn, const back_buffer& reference, const rect& area,
                       point (*to_reference)(point, const rect&)) {
  double sum = 0;
  for (int y = area.y; y < area.bottom(); ++y)
    for (int x = area.x; x < area.right(); ++x) {
      const colour a = drawn.pixel(x, y);
      // to_reference names the reference pixel that should look like this one. Its result is read
      // unchecked, so it must map the area into the reference bitmap.
      const point r = to_reference({x, y}, area);
      const colour b = reference.pixel(r.x, r.y);
      sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    }
  // Three channels per pixel, so the result is on the 0 to 255 scale whatever the size of the
  // area. An empty area would divide by zero.
  return sum / (3.0 * area.w * area.h);
}

TEST(GdiCanvas, PictureTurnsClockwiseAboutItsCentre) {
  // A square with even sides: a quarter turn maps it onto itself, so each mapped pixel stays
  // inside dest.
  const rect dest{8, 8, 64, 64};
  surface_under_test upright(80, 80), turned(80, 80);
  {
    gdi_canvas c = upright.canvas();
    c.draw_picture(picture::home_headset, dest);
  }
  {
    gdi_canvas c = turned.canvas();
    c.draw_picture(picture::home_headset, dest, 90);
  }
  ASSERT_TRUE(ink(upright.buffer, dest)) << "the picture drew nothing";
  // Pixel (x, y) of the turned picture shows what was at its place turned back by 90 degrees.
  auto clockwise = [](point p, const rect& r) {
    // The centre (40, 40) lies between pixels 39 and 40, which is why one axis needs the - 1. The
    // top right pixel (71, 8) maps to (40 - 32, 40 - 31 - 1) = (8, 8), the upright picture's top
    // left, as a clockwise turn should.
    const int cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    return point{cx + (p.y - cy), cy - (p.x - cx) - 1};
  };
  auto counter = [](point p, const rect& r) {
    const int cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    // The opposite turn, there to be rejected: the top left (8, 8) maps to (71, 8), the upright
    // picture's top right.
    return point{cx - (p.y - cy) - 1, cy + (p.x - cx)};
  };
  auto same = [](point p, const rect&) { return p; };
  const double as_clockwise = mean_difference(turned.buffer, upright.buffer, dest, clockwise);
  const double as_counter = mean_difference(turned.buffer, upright.buffer, dest, counter);
  const double as_upright = mean_difference(turned.buffer, upright.buffer, dest, same);
  // Resampling leaves a few levels of difference; the wrong turn or none leaves tens.
  EXPECT_LT(as_clockwise, 8.0);
  // The limits are relative to the matching turn, so the picture used must look clearly different
  // after a quarter turn; a symmetric one would fail here.
  EXPECT_GT(as_counter, 3 * as_clockwise);
  EXPECT_GT(as_upright, 3 * as_clockwise);
}

TEST(GdiCanvas, PictureIsScaledIntoTheDestination) {
  surface_under_test s(120, 120);
  {
    gdi_canvas c = s.canvas();
    // Black instead of the usual white, so that light parts of the picture spilling over would
    // show too.
    c.fill_rect({0, 0, 120, 120}, kBlack);
    // Covers columns 20 to 59 and rows 30 to 79; the four probes each lie one pixel beyond a side.
    c.draw_picture(picture::close_button, {20, 30, 40, 50});
  }
  // Nothing drawn outside dest: the black around it stays.
  for (const point p : {point{19, 40}, point{60, 40}, point{30, 29}, point{30, 80}})
    EXPECT_EQ(s.buffer.pixel(p.x, p.y), kBlack) << p.x << "," << p.y;
}

TEST(GdiCanvas, TextLandsWhereItIsAligned) {
  // The surface leaves 10 pixels free around the box, so that text running over an edge is seen
  // and not cut off by the bitmap.
  const rect box{10, 10, 240, 80};
  struct row {
    h_align h;
    v_align v;
  };
  const row rows[] = {
      {h_align::left, v_align::top},    {h_align::centre, v_align::top},    {h_align::right, v_align::top},
      {h_align::left, v_align::middle}, {h_align::centre, v_align::middle}, {h_align::right, v_align::middle},
      {h_align::left, v_align::bottom}, {h_align::centre, v_align::bottom}, {h_align::right, v_align::bottom},
  };
  for (const row& r : rows) {
    surface_under_test s(260, 100);
    {
      gdi_canvas c = s.canvas();
      // Capital H has upright sides and no descender, which makes its ink a good measure of where
      // the line was put.
      c.draw_text(box, text_style{"M24", kBlack, r.h, r.v}, "HHH");
    }
    const auto got = ink(s.buffer, {0, 0, 260, 100});
    ASSERT_TRUE(got) << int(r.h) << "/" << int(r.v) << ": no text";
    const int centre_x = got->x + got->w / 2, centre_y = got->y + got->h / 2;
    SCOPED_TRACE(::testing::Message() << int(r.h) << "/" << int(r.v) << ": ink " << got->x << "," << got->y << " "
                                      << got->w << "x" << got->h);
    EXPECT_GE(got->x, box.x);
    EXPECT_LE(got->right(), box.right());
    switch (r.h) {
      case h_align::left: EXPECT_LE(got->x, box.x + 4); break;
      // The box's middle is 10 + 240 / 2 = 130. Three pixels are allowed for the glyphs' side
      // bearings and for rounding.
      case h_align::centre: EXPECT_NEAR(centre_x, box.x + box.w * 0.5, 3); break;
      case h_align::right: EXPECT_GE(got->right(), box.right() - 4); break;
    }
    // The line's box is aligned, so the capitals sit a little inside it.
    switch (r.v) {
      case v_align::top: EXPECT_LE(got->y, box.y + 10); break;
      // The middle is 10 + 80 / 2 = 50. The slack is wider than sideways because a line box also
      // holds room for descenders, which H leaves empty.
      case v_align::middle: EXPECT_NEAR(centre_y, box.y + box.h * 0.5, 6); break;
      case v_align::bottom: EXPECT_GE(got->bottom(), box.bottom() - 10); break;
    }
  }
}

TEST(GdiCanvas, WrapBreaksAtTheWordAndClipKeepsInsideTheRectangle) {
  gdi_text_metrics metrics(program_fonts());
  const rect box{10, 10, 120, 80};
  // These two guard the test's premise: the text must be too wide for one line while each word
  // fits. With another font or size the line counts below would mean nothing.
  ASSERT_GT(metrics.text_width("M24", "HHHH HHHH"), box.w);
  ASSERT_LT(metrics.text_width("M24", "HHHH"), box.w);
  struct row {
    bool wrap, clip;
    int lines;
    bool ink_outside;
  };
  // Without wrapping there is one line either way; clip alone decides whether its end shows to the
  // right of the box.
  const row rows[] = {
      {true, true, 2, false},
      {false, true, 1, false},
      {false, false, 1, true},
  };
  for (const row& r : rows) {
    surface_under_test s(300, 100);
    {
      gdi_canvas c = s.canvas();
      text_style style{"M24", kBlack, h_align::left, v_align::top, r.wrap, r.clip};
      c.draw_text(box, style, "HHHH HHHH");
    }
    SCOPED_TRACE(::testing::Message() << "wrap " << r.wrap << " clip " << r.clip);
    EXPECT_EQ(ink_lines(s.buffer, {0, 0, 300, 100}), r.lines);
    // The strip from the box's right edge at 130 to the end of the surface.
    EXPECT_EQ(ink(s.buffer, {box.right(), 0, 300 - box.right(), 100}).has_value(), r.ink_outside);
  }
}

TEST(GdiCanvas, ALineWiderThanItsRectangleRunsOutAwayFromItsAlignment) {
  const rect box{100, 10, 60, 40};
  struct row {
    h_align h;
    bool left_of_box, right_of_box;
  };
  // Alignment pins one point of the line, and the excess goes the other way: left keeps its left
  // edge, right its right edge, and centre spills on both sides.
  const row rows[] = {
      {h_align::left, false, true},
      {h_align::centre, true, true},
      {h_align::right, true, false},
  };
  for (const row& r : rows) {
    // The box spans columns 100 to 159, leaving 100 pixels on either side for the overflow to land
    // in.
    surface_under_test s(260, 60);
    {
      gdi_canvas c = s.canvas();
      // Wrap and clip are both off; either one could hide the overflow this test looks for.
      c.draw_text(box, text_style{"M24", kBlack, r.h, v_align::middle, false, false}, "HHHHHHHH");
    }
    SCOPED_TRACE(int(r.h));
    EXPECT_TRUE(ink(s.buffer, box));
    EXPECT_EQ(ink(s.buffer, {0, 0, box.x, 60}).has_value(), r.left_of_box);
    EXPECT_EQ(ink(s.buffer, {box.right(), 0, 260 - box.right(), 60}).has_value(), r.right_of_box);
  }
}

// Sets the style's or_default where the style has it.
template <typename Style>
bool ask_default_face(Style& s) {
  // This works only because the function is a template: a style without the member makes the
  // requires expression false, where in an ordinary function it would be a compile error.
  if constexpr (requires { s.or_default; }) {
    s.or_default = true;
    return true;
  } else {
    return false;
  }
}

TEST(GdiCanvas, UnknownFontDrawsNothingUnlessTheDefaultFaceIsAsked) {
  // The second row depends on this face; without it nothing could be drawn for the unknown key.
  ASSERT_TRUE(program_fonts().default_font());
  EXPECT_GT(program_fonts().default_font()->GetSize(), 0);
  struct row {
    bool or_default;
    bool drawn;
  };
  for (const row r : {row{false, false}, row{true, true}}) {
    text_style style{"M99", kBlack};
    // Only the or_default row can be skipped; that an unknown key alone draws nothing is checked
    // for any style type.
    if (r.or_default && !ask_default_face(style)) continue;  // a style that cannot ask for it
    surface_under_test s(100, 40);
    {
      gdi_canvas c = s.canvas();
      c.draw_text({0, 0, 100, 40}, style, "HHH");
    }
    EXPECT_EQ(ink(s.buffer, {0, 0, 100, 40}).has_value(), r.drawn) << "or_default " << r.or_default;
  }
}

}  // namespace
}  // namespace zr::ui::win32
