// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scanner of the products file. It is not a JSON parser: it finds keys by their quoted
// text and cuts objects with a bracket matcher, and files written for it rely on exactly
// those rules, so they are kept as they are. Its string values are JSON's, escapes included:
// a JSON writer puts a name's non-ASCII letters as \uXXXX.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "procedures/device_handler.hpp"

namespace zr {

inline constexpr std::size_t kProductsFileMaxSize = 1'048'576;  // inclusive

// One accepted entry of the file, in file order.
struct loaded_product {
  std::uint16_t product_id = 0;
  std::string name;  // 8-bit: the file's bytes, its escapes decoded
  const device_handler* handler = nullptr;
};

// The position of the close character that matches the open character at open_pos, or npos.
// Brackets inside double-quoted strings, and quotes escaped by a backslash inside them, do not
// count.
std::size_t find_matching_bracket(std::string_view text, std::size_t open_pos, char open, char close);

// The string value of "key": the first quoted occurrence of the key anywhere in the object text
// (values included), its next ':', the next '"' after that, with JSON's escapes decoded (\uXXXX
// and surrogate pairs to UTF-8; other bytes are kept as they are). Nothing when the text ends
// first or an escape is not JSON's (an unknown letter, a lone surrogate, \u0000): the object is
// skipped as one cut short is.
std::optional<std::string> products_string_value(std::string_view object, std::string_view key);

// The text of "productId": a string value when quoted, otherwise the trimmed text up to the
// next ',' or '}'. Nothing when the key is missing or the text is empty.
std::optional<std::string> products_id_text(std::string_view object);

// Converts product ID text: hexadecimal after a leading "0x"/"0X" when at least one character
// follows it, decimal otherwise, up to the first character that is not a digit. Nothing when
// no digit converts or the value passes 0xFFFF. 0 is returned as 0.
std::optional<std::uint16_t> parse_product_id(std::string_view text);

// Scans a products file's content (used up to its first 0 byte). Nothing when it has no
// "products" array; otherwise the accepted entries: built-in product IDs, 0, repeated IDs and
// unknown handler keys are skipped, and the first entry of an ID wins.
std::optional<std::vector<loaded_product>> scan_products_text(std::string_view content);

}  // namespace zr
