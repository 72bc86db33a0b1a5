// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text.hpp"

#include <cstdint>
#include <iterator>

namespace zr {

namespace {
// Length of the well-formed UTF-8 sequence at s[i], or 0 (RFC 3629: no overlongs, no
// surrogates, nothing above U+10FFFF).
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  // char may be signed; without the cast, bytes from 0x80 up would compare as negative numbers.
  auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b = at(i);
  if (b < 0x80) return 1;
  std::size_t n;
  // Allowed range of the second byte, narrowed below for four lead bytes. Later bytes always take
  // 0x80 to 0xBF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 are left out: they could only encode ASCII in two bytes.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    // After 0xE0 a smaller second byte would be an overlong form of something below U+0800; after
    // 0xED a larger one would give a surrogate, from U+D800.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    // The same for four bytes: 0xF0 with less than 0x90 is overlong, 0xF4 with more than 0x8F lies
    // above U+10FFFF.
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this test also keeps the reads below in
  // bounds.
  if (i + n > s.size()) return 0;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return n;
}
// Calls fn with each code point: a valid UTF-8 sequence decoded, any other byte as Latin-1.
template <class Fn>
void for_each_code_point(std::string_view s, Fn&& fn) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence_length(s, i);
    auto b = static_cast<std::uint8_t>(s[i]);
    // Length 1 is ASCII and 0 an invalid byte; either way the byte's value is the code point, and
    // only one byte is consumed.
    if (n <= 1) {
      fn(static_cast<char32_t>(b));
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes. C3
    // 9C gives 3, then 3 << 6 | 0x1C = 0xDC, which is Ü.
    char32_t cp = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
    fn(cp);
    i += n;
  }
}

struct code_point_range {
  char32_t first, last;
};

// Both ends of a range belong to it.
bool in_ranges(char32_t cp, const code_point_range* ranges, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (cp >= ranges[i].first && cp <= ranges[i].last) return true;
  return false;
}

// Combining marks: drawn on the letter before them.
constexpr code_point_range kCombining[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F},
};

// East Asian wide and fullwidth blocks (Hangul, CJK, kana, fullwidth forms, the emoji blocks).
constexpr code_point_range kWide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

char32_t lower_case(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;  // À..Þ, not ×
  if (cp < 0x100 || cp > 0x17F) return cp;
  // Latin Extended-A pairs its letters capital then small, with the parity changing twice.
  const bool even = (cp & 1) == 0;
  // Here the capital is even: 0x100 becomes 0x101. The gaps leave out 0x130, 0x138 and 0x178,
  // which have no small letter right after them.
  if ((cp <= 0x12F || (cp >= 0x132 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) && even) return cp + 1;
  // Here the capital is odd: 0x141 (Ł) becomes 0x142.
  if (((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) && !even) return cp + 1;
  if (cp == 0x178) return 0xFF;  // Ÿ
  if (cp == 0x17F) return 's';   // long s
  return cp;
}

}  // namespace

// The lead byte takes the top bits and each further byte six more: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t display_width(std::string_view bytes) {
  std::size_t width = 0;
  for_each_code_point(bytes, [&](char32_t cp) {
    if (in_ranges(cp, kCombining, std::size(kCombining))) return;
    // "e" followed by U+0301 takes one column, two CJK ideographs take four.
    width += in_ranges(cp, kWide, std::size(kWide)) ? 2 : 1;
  });
  return width;
}

std::string fold_case(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // The result can be longer than the input: the single Latin-1 byte DC becomes C3 BC.
  for_each_code_point(bytes, [&](char32_t cp) { append_utf8(out, lower_case(cp)); });
  return out;
}

// Ü as the byte DC or as C3 9C folds to the same C3 BC. Composed and decomposed accents stay
// different, as nothing is normalised.
bool equals_ignoring_case(std::string_view a, std::string_view b) { return fold_case(a) == fold_case(b); }

std::string to_display_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = utf8_sequence_length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      // ASCII has length 1, so the byte is at least 0x80 here and two output bytes are enough: E9
      // becomes C3 A9. Only this byte is consumed; the next may start a valid sequence.
      auto b = static_cast<std::uint8_t>(bytes[i++]);
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// A plain copy: bytes that to_display_text() turned from Latin-1 into UTF-8 are not turned back,
// so its output need not name the original file.
std::string to_path_bytes(std::string_view display) { return std::string(display); }

}  // namespace zr
