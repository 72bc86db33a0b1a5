// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// GDI+ for the whole run and the program's fonts, loaded once from the build's `font` folder.
#include <string>

#include "platform/windows/wide_text.hpp"
#include "ui_win32/fonts.hpp"

namespace zr::ui::win32::testing {

inline std::wstring font_dir() {
  std::wstring dir = zr::win::widen(ZR_FONT_DIR);
  for (auto& c : dir)
    if (c == L'/') c = L'\\';
  return dir;
}

// The registry at scale 1, made on first use (GDI+ runs from main()).
font_registry& program_fonts();

}  // namespace zr::ui::win32::testing
