// SPDX-License-Identifier: GPL-3.0-or-later
// Ways of closing that the user has besides the program's own buttons: the window manager's
// close (Alt+F4), Escape, and a dialog's reject. The button prompt must survive them all while
// the procedure waits for the headset's button; only its owner takes it away.
#include <gtest/gtest.h>

#include <QTest>

#include "ui/popups.hpp"
#include "ui_test_support.hpp"

namespace zr::ui {
namespace {

using namespace zr::ui::test;

TEST(ButtonPrompt, RefusesEveryCloseButItsOwners) {
  use_scale(1.0);
  QWidget owner;
  owner.resize(800, 600);
  owner.show();
  hold_button_prompt prompt(QStringLiteral("Phone"), &owner);
  prompt.show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(prompt.isVisible());

  const struct {
    const char* name;
    std::function<void()> attempt;
  } attempts[] = {
      {"window manager close", [&] { EXPECT_FALSE(prompt.close()); }},
      {"Escape", [&] { QTest::keyClick(&prompt, Qt::Key_Escape); }},
      {"reject", [&] { prompt.reject(); }},
      {"Enter", [&] { QTest::keyClick(&prompt, Qt::Key_Return); }},
  };
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.name);
    a.attempt();
    QCoreApplication::processEvents();
    EXPECT_TRUE(prompt.isVisible());
    EXPECT_EQ(prompt.result(), 0);
  }
  prompt.hide();  // the update screen's close
  EXPECT_FALSE(prompt.isVisible());
}

}  // namespace
}  // namespace zr::ui
