// SPDX-License-Identifier: GPL-3.0-or-later
// GDI+ runs for the whole test run; the fonts are loaded once, at scale 1.
#include <gtest/gtest.h>

#include "ui_fixture.hpp"
#include "ui_win32/windows.hpp"

namespace zr::ui::win32::testing {
font_registry& program_fonts() {
  static font_registry* fonts = [] {
    auto* f = new font_registry;  // lives until exit, past the last test's windows
    f->register_program_fonts(font_dir());
    return f;
  }();
  return *fonts;
}
}  // namespace zr::ui::win32::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  zr::ui::win32::gdiplus_session gdiplus;
  if (!gdiplus.ok()) return 2;
  return RUN_ALL_TESTS();
}
