// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Device and file text is 8-bit; display text is UTF-8.
#include <string>
#include <string_view>
#include <system_error>

namespace zr {

// Valid UTF-8 sequences are kept; every other byte is read as Latin-1.
std::string to_display_text(std::string_view bytes);

// The terminal columns that 8-bit text takes: each code point of a valid UTF-8 sequence one,
// an East Asian wide or fullwidth one two, a combining mark none; every other byte one (as a
// replacement character, or its Latin-1 letter).
std::size_t display_width(std::string_view bytes);

// 8-bit text read as to_display_text reads it, with the capital letters of ASCII, Latin-1
// Supplement and Latin Extended-A (the letters of product names) in lower case; UTF-8. Locale
// independent; letters with no one-letter lower case (U+0130) and other scripts stay as they are.
std::string fold_case(std::string_view bytes);

// Equal after fold_case: "übertalk" matches "ÜBERTALK" (UTF-8 or Latin-1).
bool equals_ignoring_case(std::string_view a, std::string_view b);

// Appends the UTF-8 form of a code point (at most U+10FFFF, not a surrogate).
void append_utf8(std::string& out, char32_t cp);

// Display text to the 8-bit form that file paths take on this platform (UTF-8 on Linux).
std::string to_path_bytes(std::string_view display);

// The system's text for an errno value; unlike strerror, safe on any thread.
inline std::string error_text(int errnum) { return std::generic_category().message(errnum); }

// ASCII-only case folding and blanks: protocol keys, list fields and host names are ASCII, and
// the result must not depend on the process locale. Inline, so that the system-call layer below
// the core can use them too.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

constexpr bool starts_with_ignoring_ascii_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (ascii_lower(s[i]) != ascii_lower(prefix[i])) return false;
  return true;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_ignoring_ascii_case(a, b);
}

constexpr bool is_ascii_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Without leading and trailing ASCII blanks (space, tab, CR, LF, VT, FF).
constexpr std::string_view trim_ascii_blanks(std::string_view s) {
  while (!s.empty() && is_ascii_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace zr
