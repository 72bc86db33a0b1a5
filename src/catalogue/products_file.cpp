/*
 * Scans the text of the products file into entries that add to the built-in products. The scan
 * isolates the "products" array with the bracket matcher, cuts it into objects with the same
 * matcher, and has read_entry pull three values out of each. An entry that lacks a value or fails
 * a check is dropped without ending the scan. The functions work on views into the caller's text
 * and copy only the strings they return.
 */
#include "catalogue/products_file.hpp"

#include <bitset>
#include <memory>

#include "catalogue/catalogue.hpp"
#include "catalogue/registry.hpp"

namespace zr {
namespace {

constexpr std::size_t npos = std::string_view::npos;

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

// open_pos must be the position of an open character, which raises the depth from 0 to 1. In
// "{a{b}c}" from 0 the depth runs 1, 2, 1, 0, and the result is 6.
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
  return npos;
}

std::optional<std::string> products_string_value(std::string_view object, std::string_view key) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  // The quotes belong to the search text, so "handler" does not match inside a longer key such as
  // "handlerName".
  quoted.append(1, '"').append(key).append(1, '"');
  std::size_t at = object.find(quoted);
  if (at == npos) return std::nullopt;
  std::size_t colon = object.find(':', at + quoted.size());
  if (colon == npos) return std::nullopt;
  std::size_t open = object.find('"', colon + 1);
  if (open == npos) return std::nullopt;
  std::string value;
  for (std::size_t i = open + 1; i < object.size(); ++i) {
    char c = object[i];
    if (c == '\\') {
      // A backslash as the last character leaves the value unclosed, which gives nothing.
      if (++i == object.size()) break;
      value.push_back(object[i]);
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
  if (at == npos) return std::nullopt;
  std::size_t p = object.find(':', at + kKey.size());
  if (p == npos) return std::nullopt;
  ++p;
  while (p < object.size() && is_blank(object[p])) ++p;
  if (p < object.size() && object[p] == '"') return products_string_value(object, "productId");
  std::size_t end = object.find_first_of(",}", p);
  std::string_view text = trim(object.substr(p, end == npos ? npos : end - p));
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
  if (key == npos) return std::nullopt;
  std::size_t open = content.find('[', key);
  if (open == npos) return std::nullopt;
  std::size_t close = find_matching_bracket(content, open, '[', ']');
  if (close == npos) return std::nullopt;
  std::string_view body = content.substr(open + 1, close - open - 1);

  std::vector<loaded_product> accepted;
  // One bit for each 16-bit ID, 8 KiB in all, kept on the heap to spare the stack.
  auto taken = std::make_unique<std::bitset<0x10000>>();
  std::size_t p = 0;
  for (;;) {
    std::size_t begin = body.find('{', p);
    if (begin == npos) break;
    std::size_t end = find_matching_bracket(body, begin, '{', '}');
    // An object that never closes ends the scan, and the entries accepted before it are kept.
    if (end == npos) break;
    // Continuing after the closing brace keeps objects nested in this one from being read as
    // entries.
    p = end + 1;
    std::optional<loaded_product> entry = read_entry(body.substr(begin, end - begin + 1));
    // A rejected entry does not mark its ID as taken, so a later entry with the same ID and a
    // known handler can still be accepted.
    if (!entry || find_builtin_product(entry->product_id) || taken->test(entry->product_id) || !entry->handler) {
      continue;
    }
    taken->set(entry->product_id);
    accepted.push_back(std::move(*entry));
  }
  return accepted;
}

}  // namespace zr
