// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/products_file.hpp"

#include <bitset>
#include <memory>

#include "catalogue/catalogue.hpp"
#include "catalogue/registry.hpp"
#include "platform/text.hpp"

namespace zr {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Returns -1 for a character that is no digit of the base. Letters count in base 16 alone, so
// decimal "12AB" converts to 12.
int digit_value(char c, unsigned base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16) {
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  }
  return -1;
}

// The value of four hex digits at text[at], or nothing.
std::optional<char32_t> hex4_at(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  char32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int d = digit_value(text[at + k], 16);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<char32_t>(d);
  }
  return v;
}

// Decodes the JSON escape whose backslash is at text[i] onto out and leaves i on its last
// character. False for anything JSON does not define, a surrogate without its partner and
// \u0000 (a name ends at its first 0 byte).
bool decode_escape(std::string_view text, std::size_t& i, std::string& out) {
  if (i + 1 >= text.size()) return false;
  const char e = text[++i];
  switch (e) {
    case '"':
    case '\\':
    case '/': out.push_back(e); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return false;
  }
  std::optional<char32_t> cp = hex4_at(text, i + 1);
  if (!cp || *cp == 0 || (*cp >= 0xDC00 && *cp <= 0xDFFF)) return false;
  i += 4;
  if (*cp >= 0xD800 && *cp <= 0xDBFF) {
    if (i + 2 >= text.size() || text[i + 1] != '\\' || text[i + 2] != 'u') return false;
    std::optional<char32_t> low = hex4_at(text, i + 3);
    if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
    cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
    i += 6;
  }
  append_utf8(out, *cp);
  return true;
}

// Reads one object (from '{' to '}' inclusive); nothing when it is skipped.
std::optional<loaded_product> read_entry(std::string_view object) {
  std::optional<std::string> id_text = products_id_text(object);
  if (!id_text) return std::nullopt;
  std::optional<std::string> name = products_string_value(object, "deviceName");
  if (!name) return std::nullopt;
  std::optional<std::string> key = products_string_value(object, "handler");
  if (!key) return std::nullopt;
  std::optional<std::uint16_t> id = parse_product_id(*id_text);
  if (!id || *id == 0) return std::nullopt;
  // An unknown key gives a null handler here; scan_products_text drops such an entry.
  return loaded_product{*id, std::move(*name), handler_for_key(*key)};
}

}  // namespace

std::size_t find_matching_bracket(std::string_view text, std::size_t open_pos, char open, char close) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = open_pos; i < text.size(); ++i) {
    char c = text[i];
    if (escaped) {
      escaped = false;
      continue;
    }
    if (in_string && c == '\\') {
      escaped = true;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (!in_string) {
      if (c == open) {
        ++depth;
      } else if (c == close) {
        --depth;
        if (depth == 0) return i;
      }
    }
  }
  return kNpos;
}

std::optional<std::string> products_string_value(std::string_view object, std::string_view key) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  quoted.append(1, '"').append(key).append(1, '"');
  std::size_t at = object.find(quoted);
  if (at == kNpos) return std::nullopt;
  std::size_t colon = object.find(':', at + quoted.size());
  if (colon == kNpos) return std::nullopt;
  std::size_t open = object.find('"', colon + 1);
  if (open == kNpos) return std::nullopt;
  std::string value;
  for (std::size_t i = open + 1; i < object.size(); ++i) {
    char c = object[i];
    if (c == '\\') {
      if (!decode_escape(object, i, value)) return std::nullopt;
    } else if (c == '"') {
      return value;
    } else {
      value.push_back(c);
    }
  }
  return std::nullopt;
}

std::optional<std::string> products_id_text(std::string_view object) {
  constexpr std::string_view kKey = "\"productId\"";
  std::size_t at = object.find(kKey);
  if (at == kNpos) return std::nullopt;
  std::size_t p = object.find(':', at + kKey.size());
  if (p == kNpos) return std::nullopt;
  ++p;
  while (p < object.size() && is_blank(object[p])) ++p;
  if (p < object.size() && object[p] == '"') return products_string_value(object, "productId");
  std::size_t end = object.find_first_of(",}", p);
  std::string_view text = trim(object.substr(p, end == kNpos ? kNpos : end - p));
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::uint16_t> parse_product_id(std::string_view text) {
  text = trim(text);
  unsigned base = 10;
  // The size test leaves a bare "0x" to the decimal branch, where it converts to 0. "0xZZ" does
  // enter base 16, finds no digit and gives nothing.
  if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Stops at the first value past 0xFFFF, so no number of further digits can wrap it back
  // into range.
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (char c : text) {
    int d = digit_value(c, base);
    if (d < 0) break;
    // The value is at most 0xFFFF before this step, so the product and sum fit 32 bits. For
    // "70000" it goes from 7000 to 70000 and is refused.
    value = value * base + static_cast<std::uint32_t>(d);
    if (value > 0xFFFF) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::vector<loaded_product>> scan_products_text(std::string_view content) {
  content = content.substr(0, content.find('\0'));
  std::size_t key = content.find("\"products\"");
  if (key == kNpos) return std::nullopt;
  std::size_t open = content.find('[', key);
  if (open == kNpos) return std::nullopt;
  std::size_t close = find_matching_bracket(content, open, '[', ']');
  if (close == kNpos) return std::nullopt;
  std::string_view body = content.substr(open + 1, close - open - 1);

  std::vector<loaded_product> accepted;
  auto taken = std::make_unique<std::bitset<0x10000>>();
  std::size_t p = 0;
  for (;;) {
    std::size_t begin = body.find('{', p);
    if (begin == kNpos) break;
    std::size_t end = find_matching_bracket(body, begin, '{', '}');
    if (end == kNpos) break;
    p = end + 1;
    std::optional<loaded_product> entry = read_entry(body.substr(begin, end - begin + 1));
    if (!entry || find_builtin_product(entry->product_id) || taken->test(entry->product_id) || !entry->handler) {
      continue;
    }
    taken->set(entry->product_id);
    accepted.push_back(std::move(*entry));
  }
  return accepted;
}

}  // namespace zr
