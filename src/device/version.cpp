// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/version.hpp"

#include <algorithm>
#include <climits>

// GCC 12 reports a false maybe-uninitialized inside <regex> when built with sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace zr {
namespace {

// libstdc++'s regex matcher recurses per character; longer texts are no version anyway.
constexpr std::size_t kMaxMatchedLength = 256;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

void cut_at(std::string& s, std::string_view marker) {
  auto pos = s.find(marker);
  if (pos != std::string::npos) s.erase(pos);
}

// Built once, on first use. Group 1 holds the dotted numbers and group 2 the rc number; a build
// number is matched but dropped.
const std::regex& version_grammar() {
  static const std::regex grammar("^v?([0-9]+(?:[.][0-9]+)*)(?:rc([0-9]+))?(?:build[0-9]+)?$", std::regex::ECMAScript);
  return grammar;
}

std::string cleanup(std::string s) {
  // A text without a digit holds no version; cleaning it would invent one ("version" -> "ersion").
  if (std::none_of(s.begin(), s.end(), is_digit)) return {};
  // Drops what stands before the first digit, or before a v directly followed by one: "fw
  // v1.4-beta" becomes v1.4-beta here and 1.4 after the cuts.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (is_digit(s[i]) || (s[i] == 'v' && i + 1 < s.size() && is_digit(s[i + 1]))) {
      s.erase(0, i);
      break;
    }
  }
  if (!s.empty() && s.front() == 'v') s.erase(0, 1);
  cut_at(s, "build");
  cut_at(s, "-");
  cut_at(s, " ");
  s = std::string(trim(s));
  while (!s.empty() && (s.back() == '.' || s.back() == '-' || s.back() == '_')) {
    s.pop_back();
    s = std::string(trim(s));
  }
  return s;
}

}  // namespace

std::string normalize_version(std::string_view text) {
  std::string s(trim(text));
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (auto slash = s.find('/'); slash != std::string::npos) s = std::string(trim(std::string_view(s).substr(0, slash)));
  if (s.size() > kMaxMatchedLength) s.resize(kMaxMatchedLength);

  std::smatch m;
  if (std::regex_match(s, m, version_grammar())) {
    std::string out = m[1].str();
    if (m[2].matched) out += "." + m[2].str();
    return out;
  }
  return cleanup(std::move(s));
}

// Two texts without a digit both normalize to empty and so count as the same.
bool same_firmware_version(std::string_view a, std::string_view b) {
  return normalize_version(a) == normalize_version(b);
}

// Fills slots from the front and leaves the rest as they were. 1..x7.3 fills 1, 0, 3: an empty
// piece takes no slot, while one that starts without a digit takes one as 0.
void parse_version_numbers(std::string_view text, version_numbers& numbers) {
  std::string_view s = trim(text);
  while (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
  std::size_t slot = 0;
  while (!s.empty() && slot < numbers.size()) {
    auto dot = s.find('.');
    std::string_view piece = s.substr(0, dot);
    s = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    if (piece.empty()) continue;
    long long value = 0;
    for (std::size_t i = 0; i < piece.size() && is_digit(piece[i]); ++i) {
      value = value * 10 + (piece[i] - '0');
      // Stopping here also keeps value * 10 within long long, however many digits follow.
      if (value > INT_MAX) {
        value = INT_MAX;
        break;
      }
    }
    numbers[slot++] = static_cast<int>(value);
  }
}

version_numbers version_numbers_of(std::string_view text) {
  // Zeros first, so that 1.2 compares equal to 1.2.0.
  version_numbers n{0, 0, 0, 0};
  parse_version_numbers(text, n);
  return n;
}

int compare_version_numbers(const version_numbers& a, const version_numbers& b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Numbers are compared, not characters, so 1.10 is newer than 1.9.
bool is_newer_version(std::string_view candidate, std::string_view current) {
  return compare_version_numbers(version_numbers_of(candidate), version_numbers_of(current)) > 0;
}

}  // namespace zr
