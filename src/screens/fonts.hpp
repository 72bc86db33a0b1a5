// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's fonts as plain data: each backend loads these files from the `font` folder
// beside the program and makes one face per key.
#include <span>

namespace zr::ui {

struct font_key {
  const char* key;   // what the screens name ("M24")
  const char* file;  // in the `font` folder
  const char* face;  // the family the file declares
  int size;          // pixel height in design pixels
  bool bold;
};

// The fourteen keys of the program.
std::span<const font_key> program_fonts();

// Files that back every face for the characters it lacks (kana and kanji), one per weight the
// faces use: Regular, Medium, Bold.
std::span<const char* const> fallback_font_files();

// The fallback file of the key's own weight (a backend without per-font fallback draws a text
// the face lacks wholly in it).
const char* fallback_font_file(const font_key& k);

// The key's row, or null.
const font_key* find_font_key(const char* key);

}  // namespace zr::ui
