// SPDX-License-Identifier: GPL-3.0-or-later
// Sizes, mappings and painting of the toolkit, the screens and the popups, checked on the
// rendered images at the scales of a small, a nominal and a full-HD work area.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPainter>
#include <cmath>

#include "ui/controller_port.hpp"
#include "ui/font_registry.hpp"
#include "ui/geometry.hpp"
#include "ui/popups.hpp"
#include "ui/screens.hpp"
#include "ui_test_support.hpp"

namespace zr::ui {
namespace {

using namespace zr::ui::test;

// Builds screens, popups and fonts at a given scale, then compares their rectangles, texts and
// rendered pixels with values worked out again in the test. The scale factor and the font registry
// are shared by the whole process, so a test that loads another scale or empties the registry goes
// back to 1.0 at its end. Widgets take their size when constructed, so the scale has to be set
// first. The parameterised cases get this from their fixture, while the plain ones set what they
// need themselves. The constant below comes to 722.2 / 600, about 1.204.
constexpr double kFullHd = 1040.0 * 25 / 36 / 600;  // a 1920 x 1040 work area

struct scale_case {
  double scale;
};

// The scripted controller is in place before SetUp runs, because members are constructed first.
// The guard is declared after the state it refers to, so it is destroyed before it.
class ScaledDrawing : public testing::TestWithParam<double> {
 protected:
  void SetUp() override {
    if (!use_scale(GetParam())) GTEST_SKIP() << "font files are missing; run scripts/fonts";
  }
  // Runs even when SetUp skipped the test, so a failed font load does not leave its scale behind.
  void TearDown() override { use_scale(1.0); }
  scripted_controller state;
  scoped_controller guard{state};
};

TEST_P(ScaledDrawing, WindowAndPopupSizes) {
  double s = GetParam();
  // Outer sizes are rounded to the nearest pixel: at 0.65, L(435) is 282.75, which gives 283.
  auto L = [s](int n) { return static_cast<int>(std::lround(n * s)); };
  home_screen home(nullptr);
  EXPECT_EQ(home.size(), QSize(L(800), L(600)));
  EXPECT_EQ(home.button_rect(), map_rect(0, 512, 800, 88, home.size()));
  update_failed_popup update_failed(QString(), -30, nullptr);
  download_failed_popup download_failed(QString(), nullptr);
  new_updater_popup new_updater(nullptr);
  network_error_popup network(nullptr);
  hold_button_prompt phone(QStringLiteral("Phone"), nullptr);
  EXPECT_EQ(update_failed.size(), QSize(L(424), L(278)));
  EXPECT_EQ(download_failed.size(), QSize(L(424), L(252)));
  EXPECT_EQ(new_updater.size(), QSize(L(435), L(224)));
  EXPECT_EQ(network.size(), QSize(L(424), L(252)));
  EXPECT_EQ(phone.size(), QSize(L(424), L(172)));
  // Insets inside a popup are cut, not rounded: at 0.65, T(30) is 19.5, which gives 19. Mixing up
  // L and T therefore shows as a one-pixel error at some scales only.
  auto T = [s](int n) { return static_cast<int>(std::trunc(n * s)); };
  QRect b = download_failed.button_rect();
  EXPECT_EQ(b.x(), T(30));
  // x + width is the edge just past the last pixel; QRect::right() would be one less. At 0.65 this
  // edge is 276 - 19 = 257.
  EXPECT_EQ(b.x() + b.width(), L(424) - T(30));
  EXPECT_EQ(b.y(), L(252) - T(80));
  EXPECT_EQ(b.y() + b.height(), L(252) - T(30));
  // This corner stays 30 at every scale, while the one below follows the scale: 16 at 0.65.
  EXPECT_EQ(download_failed.button_corner(), 30);
  EXPECT_EQ(update_failed.button_corner(), L(25));
}

TEST_P(ScaledDrawing, ButtonCaptionTurnsAccentOnHover) {
  home_screen home(nullptr);
  home.show();
  QRect bar = home.button_rect();
  QImage idle = grab(home);
  // Idle and hover are told apart by colour alone: the caption is wholly in one colour or the
  // other, so each image must hold none of the other state's colour.
  EXPECT_EQ(count_color(idle, bar, colors::kAccent), 0);
  EXPECT_GT(count_color(idle, bar, colors::kText), 0);
  mouse_move(&home, bar.center());
  EXPECT_TRUE(home.button_hover());
  QImage hover = grab(home);
  EXPECT_GT(count_color(hover, bar, colors::kAccent), 0);
  EXPECT_EQ(count_color(hover, bar, colors::kText), 0);
  mouse_move(&home, QPoint(home.width() / 2, bar.y() - 5));
  EXPECT_FALSE(home.button_hover());
  // A screen that appears under a resting cursor gets only an enter event, and shows the hover.
  connect_instructions_screen next(nullptr);
  next.show();
  QPointF at(bar.center());
  QEnterEvent enter(at, at, QPointF(next.mapToGlobal(bar.center())));
  // sendEvent delivers at once, so the hover flag can be read on the next line without running the
  // event loop.
  QApplication::sendEvent(&next, &enter);
  EXPECT_TRUE(next.button_hover());
}

TEST_P(ScaledDrawing, LogoHoverShowsTheVersionBadge) {
  connection_failed_screen screen(nullptr);
  screen.show();
  QRect badge = screen.badge_rect();
  EXPECT_EQ(badge.x(), screen.logo_rect().x());
  EXPECT_EQ(badge.y(), screen.logo_rect().y() + screen.logo_rect().height() + scaled(2));
  EXPECT_TRUE(all_color(grab(screen), badge, colors::kBackground));
  mouse_move(&screen, screen.logo_rect().center());
  EXPECT_TRUE(screen.logo_hover());
  QImage img = grab(screen);
  EXPECT_EQ(img.pixelColor(badge.topLeft()), colors::kDarkText);
  EXPECT_EQ(img.pixelColor(badge.bottomRight()), colors::kDarkText);
  // Shrinking the rectangle by 2 pixels on each side leaves out the corners checked above, so the
  // dark pixels counted here must lie inside the badge.
  EXPECT_GT(count_color(img, badge.adjusted(2, 2, -2, -2), colors::kDarkText, 60), 0);
}

TEST_P(ScaledDrawing, ButtonWithoutCaptionDrawsABarOnly) {
  connect_instructions_screen screen(nullptr);
  screen.set_button_caption(button_caption::none);
  QImage img = grab(screen);
  EXPECT_TRUE(all_color(img, screen.button_rect(), colors::kButtonBar));
  screen.set_button_caption(button_caption::next);
  EXPECT_FALSE(all_color(grab(screen), screen.button_rect(), colors::kButtonBar));
}

TEST_P(ScaledDrawing, ProgressBarIsAtLeastAsWideAsHigh) {
  download_screen screen(nullptr);
  QRect bar = screen.bar_rect();
  EXPECT_TRUE(screen.bar_fill(0).isEmpty());
  // Below one bar height the fill stops shrinking. With a bar 600 wide and 12 high, 1 percent
  // would be 6 pixels and becomes 12; zero is the exception and stays empty.
  EXPECT_EQ(screen.bar_fill(1).width(), std::max(bar.height(), bar.width() / 100));
  EXPECT_EQ(screen.bar_fill(50).width(), 50 * bar.width() / 100);
  EXPECT_EQ(screen.bar_fill(100).width(), bar.width());
  screen.set_percentage(0);
  QImage empty = grab(screen);
  EXPECT_EQ(count_color(empty, bar, colors::kAccent), 0);
  screen.set_percentage(1);
  QImage one = grab(screen);
  // The red end cap covers the middle of the first bar-height square.
  QPoint mid(bar.x() + bar.height() / 2, bar.y() + bar.height() / 2);
  EXPECT_EQ(one.pixelColor(mid), colors::kAccent);
  // Three bar heights in lies well past a fill that is one height wide.
  EXPECT_NE(one.pixelColor(bar.x() + 3 * bar.height(), mid.y()), colors::kAccent);
}

TEST_P(ScaledDrawing, LanguageListSizeFollowsTheRows) {
  version_screen owner(nullptr);
  language_grid& list = *owner.list();
  QSize client = owner.size();
  int cw = map_rect(0, 0, 152, 48, client).width(), ch = map_rect(0, 0, 152, 48, client).height();
  int mx = map_rect(0, 0, 10, 8, client).width(), my = map_rect(0, 0, 10, 8, client).height();
  int gap = map_rect(0, 0, 10, 10, client).width();
  // Three columns have two gaps between them and a margin on both sides. In unscaled numbers that
  // is 2 * 10 + 3 * 152 + 2 * 10 = 496.
  int w = 2 * gap + 3 * cw + 2 * mx;
  std::vector<language_item> three{{"English", ""}, {"German", ""}, {"French", ""}};
  list.open(QRect(100, 100, 184, 48), three, 0);
  EXPECT_EQ(list.size(), QSize(w, ch + 2 * my));
  std::vector<language_item> seven(7, language_item{"Unified", ""});
  list.open(QRect(100, 100, 184, 48), seven, 0);
  // Seven entries in three columns need three rows, the last holding one entry, hence three cell
  // heights and two gaps: 20 + 144 + 16 = 180 unscaled.
  EXPECT_EQ(list.size(), QSize(w, 2 * gap + 3 * ch + 2 * my));
  // The list is centred under the box, which spans 100 to 284. At a width of 496 this gives 192 -
  // 248 = -56, so a negative position is expected and not clamped.
  EXPECT_EQ(list.x(), (100 + 284) / 2 - w / 2);
  // 148 is the bottom of the box (100 + 48). The distance below it is cut to whole pixels: 8 at
  // scale 1.0, 5 at 0.65.
  EXPECT_EQ(list.y(), 148 + static_cast<int>(std::trunc(float(g_scale * 0.5) * 16.0f)));
  // Gives up any mouse grab before the list is hidden, so that later mouse events do not still go
  // to it.
  list.releaseMouse();
  list.hide();
}

TEST_P(ScaledDrawing, SelectedLanguageIsHighlightedAndChecked) {
  version_screen owner(nullptr);
  language_grid& list = *owner.list();
  list.open(QRect(0, 0, 184, 48), {{"English", ""}, {"German", ""}, {"Unified", ""}}, 1);
  QImage img = grab(list);
  QRect selected = list.cell_rect(1), other = list.cell_rect(0);
  QPoint inside(selected.x() + selected.width() / 2, selected.y() + 2);
  EXPECT_EQ(img.pixelColor(inside), colors::kListHighlight);
  EXPECT_EQ(img.pixelColor(other.x() + other.width() / 2, other.y() + 2), QColor(Qt::white));
  // The check mark sits in the right part of the selected cell only.
  QRect check_area(selected.right() - selected.width() / 3, selected.y(), selected.width() / 3, selected.height());
  EXPECT_GT(count_color(img, check_area, colors::kAccent, 40), 0);
  QRect other_check(other.right() - other.width() / 3, other.y(), other.width() / 3, other.height());
  EXPECT_EQ(count_color(img, other_check, colors::kAccent, 40), 0);
  list.releaseMouse();
  list.hide();
}

// Each case above runs once per scale, so a fixed pixel number in an expectation must hold at all
// three.
INSTANTIATE_TEST_SUITE_P(Scales, ScaledDrawing, testing::Values(0.65, 1.0, kFullHd));

TEST(PopupTest, EnterAndEscapeDoNotClose) {
  // Set directly rather than through use_scale, so this test does not depend on the font files.
  g_scale = 1.0;
  // Return is the main key and Enter the one on the keypad. Each gets a fresh popup, so one that
  // closed cannot affect the next key.
  for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    network_error_popup popup(nullptr);
    popup.show();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&popup, &press);
    // Visibility is what catches Escape: a rejected QDialog also has result 0, so the result check
    // below only catches an accept.
    EXPECT_TRUE(popup.isVisible()) << key;
    EXPECT_EQ(popup.result(), 0);
  }
}

TEST(PopupTest, TextsKeepTheirOddities) {
  update_failed_popup failed(QString(), -30, nullptr);
  // An empty model name leaves two spaces; the code is signed.
  EXPECT_TRUE(failed.message_text().startsWith("The firmware update for the  was\n"));
  EXPECT_TRUE(failed.message_text().endsWith("try again.\n Error Code : -30"));
  // The name is taken as it is, never as a place for the code.
  update_failed_popup odd_name(QStringLiteral("ZR%1"), -30, nullptr);
  EXPECT_TRUE(odd_name.message_text().startsWith("The firmware update for the ZR%1 was\n"));
  EXPECT_TRUE(odd_name.message_text().endsWith("Error Code : -30"));
  hold_button_prompt phone(QStringLiteral("[-]"), nullptr);
  EXPECT_EQ(phone.upper_line(), "Press and hold the [-] Button until this");
}

TEST(FontRegistryTest, HeightsNeverFallBelowOnePixelAndLastKeyWins) {
  if (!use_scale(0.65)) GTEST_SKIP() << "font files are missing";
  auto& r = FontRegistry::Get();
  ASSERT_TRUE(
      r.AddFont(QStringLiteral(ZR_TEST_FONT_DIR "/Pretendard-Regular.ttf"), "Pretendard Regular", "tiny", 1, false));
  // 1 * 0.65 would fall below one pixel, so the height is held at 1.
  EXPECT_EQ(r.Find("tiny")->pixelSize(), 1);
  ASSERT_TRUE(
      r.AddFont(QStringLiteral(ZR_TEST_FONT_DIR "/Pretendard-Regular.ttf"), "Pretendard Regular", "tiny", 40, true));
  // The second font under the same key replaced the first: 40 * 0.65 = 26, now bold.
  EXPECT_EQ(r.Find("tiny")->pixelSize(), 26);
  EXPECT_EQ(r.Find("tiny")->weight(), QFont::Bold);
  EXPECT_FALSE(r.AddFont(QStringLiteral(ZR_TEST_FONT_DIR "/missing.ttf"), "X", "gone", 12, false));
  EXPECT_EQ(r.Find("gone"), nullptr);
  EXPECT_EQ(r.Find("r16"), nullptr);  // keys are case-sensitive
  // A bold key of the Regular file is that face made bold, not the Bold file.
  const QFont* r16 = r.Find("R16");
  const QFont* r16b = r.Find("R16B");
  ASSERT_TRUE(r16 && r16b && r.Find("B24") && r.Find("M24"));
  EXPECT_EQ(r16b->styleName(), r16->styleName());
  EXPECT_EQ(r16b->weight(), QFont::Bold);
  EXPECT_NE(r.Find("B24")->styleName(), r16->styleName());
  // Family and style are joined because a face may differ from Regular in either one.
  EXPECT_NE(r.Find("M24")->family() + r.Find("M24")->styleName(), r16->family() + r16->styleName());
  // The display face is found under whatever family its file declares.
  ASSERT_NE(r.Find("HALVO60"), nullptr);
  EXPECT_FALSE(r.Find("HALVO60")->family().isEmpty());
  use_scale(1.0);
}

TEST(FontRegistryTest, MissingFontKeySkipsTheTextButNotTheCaption) {
  scripted_controller state;
  scoped_controller guard(state);
  g_scale = 1.0;
  // Emptied before the screen is made and drawn, so no key can be found while it paints.
  FontRegistry::Get().clear();
  home_screen home(nullptr);
  QImage img = grab(home);
  QRect subtitle = map_rect(216, 88, 380, 68 + 38, home.size());
  EXPECT_TRUE(all_color(img, subtitle, colors::kBackground));
  // The button caption falls back to the font already selected.
  EXPECT_GT(count_color(img, home.button_rect(), colors::kText, 60), 0);
  // Loads the fonts again for the tests that follow, which use the same registry.
  use_scale(1.0);
}

// Lookup is case-sensitive, and a name without a translation comes back unchanged rather than
// empty.
TEST(NativeLanguageNameTest, KnownNamesOnlyExactly) {
  EXPECT_EQ(native_language_name("German"), "Deutsch");
  EXPECT_EQ(native_language_name("Czech"), "Čeština");
  EXPECT_EQ(native_language_name("german"), "german");
  EXPECT_EQ(native_language_name("Unified"), "Unified");
}

}  // namespace
}  // namespace zr::ui
