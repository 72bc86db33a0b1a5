// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/fonts.hpp"

#include <cstring>

namespace zr::ui {

namespace {
constexpr font_key kRows[] = {
    {"M12", "Pretendard-Medium.ttf", "Pretendard Medium", 12, false},
    {"M24", "Pretendard-Medium.ttf", "Pretendard Medium", 24, false},
    {"M20", "Pretendard-Medium.ttf", "Pretendard Medium", 20, false},
    {"R16", "Pretendard-Regular.ttf", "Pretendard Regular", 16, false},
    {"R16B", "Pretendard-Regular.ttf", "Pretendard Regular", 16, true},
    {"R20", "Pretendard-Regular.ttf", "Pretendard Regular", 20, false},
    {"R20B", "Pretendard-Regular.ttf", "Pretendard Regular", 20, true},
    {"R24", "Pretendard-Regular.ttf", "Pretendard Regular", 24, false},
    {"B24", "Pretendard-Bold.ttf", "Pretendard Bold", 24, true},
    {"HALVO26", "HALVO.ttf", "HALVO", 26, false},
    {"HALVO34", "HALVO.ttf", "HALVO", 34, false},
    {"HALVO40", "HALVO.ttf", "HALVO", 40, false},
    {"HALVO48", "HALVO.ttf", "HALVO", 48, false},
    {"HALVO60", "HALVO.ttf", "HALVO", 60, false},
};
// Pretendard has no kana or kanji; Pretendard JP has them with the same Latin, Hangul and
// Cyrillic, so the language names 日本語 and 中文 need no font of the system's.
constexpr const char* kFallbacks[] = {"PretendardJP-Regular.ttf", "PretendardJP-Medium.ttf", "PretendardJP-Bold.ttf"};
}  // namespace

std::span<const font_key> program_fonts() { return kRows; }

std::span<const char* const> fallback_font_files() { return kFallbacks; }

const char* fallback_font_file(const font_key& k) {
  if (std::strstr(k.file, "Bold")) return kFallbacks[2];
  if (std::strstr(k.file, "Medium")) return kFallbacks[1];
  return kFallbacks[0];
}

const font_key* find_font_key(const char* key) {
  for (const font_key& row : kRows)
    if (std::strcmp(row.key, key) == 0) return &row;
  return nullptr;
}

}  // namespace zr::ui
