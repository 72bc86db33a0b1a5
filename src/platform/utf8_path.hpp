// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File names are UTF-8 text inside the program. A std::filesystem::path made from a narrow
// string reads it in the system's narrow encoding, and path::string() writes that encoding,
// which on Windows is the ANSI code page, not UTF-8: every path made from text and every
// text made from a path goes through these two, so a name with any letters survives both ways.
#include <filesystem>
#include <string>
#include <string_view>

namespace zr {

inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace zr
