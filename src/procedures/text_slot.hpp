// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way a handler table's reader hands its text back: into the caller's buffer of `size`
// bytes, cut to fit and always terminated. Inside the families, text is std::string until here.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace zr {

// False when the caller gave no room at all (null or size <= 0): nothing is written.
inline bool write_text_slot(std::string_view text, char* buf, int size) {
  if (!buf || size <= 0) return false;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return true;
}

}  // namespace zr
