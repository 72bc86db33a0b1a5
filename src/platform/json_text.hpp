// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JSON lines written and read by hand: the program's event streams, records and history need
// flat objects of strings, integers and booleans only, and a reader of files that others may
// have damaged must never trust them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zr {

std::string json_quote(std::string_view text);

// One object, its members in the order they are added.
class json_object {
 public:
  json_object& add(std::string_view key, std::string_view value);
  json_object& add(std::string_view key, const char* value) { return add(key, std::string_view(value)); }
  json_object& add(std::string_view key, std::int64_t value);
  json_object& add(std::string_view key, int value) { return add(key, static_cast<std::int64_t>(value)); }
  json_object& add(std::string_view key, std::uint64_t value) { return add(key, static_cast<std::int64_t>(value)); }
  json_object& add(std::string_view key, bool value);
  json_object& add_raw(std::string_view key, std::string_view json);  // an already encoded value
  std::string str() const { return "{" + body_ + "}"; }

 private:
  void key(std::string_view k);
  std::string body_;
};

struct json_scalar {
  enum class kind { string, integer, boolean, null };
  kind type = kind::null;
  std::string text;  // the decoded string
  std::int64_t integer = 0;
  bool boolean = false;
};

// Members of one flat object (strings, integers, booleans, null; surrounding blanks allowed).
// Nothing for anything else: nested values, fractions, a repeated key, bad escapes, trailing
// text, or more than max_size bytes.
using json_members = std::map<std::string, json_scalar, std::less<>>;
std::optional<json_members> parse_flat_json_object(std::string_view text, std::size_t max_size = 64 * 1024);

}  // namespace zr
