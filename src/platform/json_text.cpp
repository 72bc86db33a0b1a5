// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/json_text.hpp"

#include <charconv>
#include <cstdio>

namespace zr {

// Writes and reads JSON objects as plain text. On the writing side, json_object appends each
// member to one string, with key() placing the commas and json_quote the escapes. On the reading
// side, parse_flat_json_object tests the size and hands the text to flat_reader, which goes
// through it once with a single cursor. The first thing it does not accept ends the parse, and no
// partial result comes back.
std::string json_quote(std::string_view text) {
  std::string s = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      case '\b': s += "\\b"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          s += buf;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  s += '"';
  return s;
}

// An empty body_ marks the first member, since every call leaves at least quotes and a colon
// behind. Each caller must append exactly one value afterwards.
void json_object::key(std::string_view k) {
  if (!body_.empty()) body_ += ',';
  body_ += json_quote(k);
  body_ += ':';
}

json_object& json_object::add(std::string_view k, std::string_view value) {
  key(k);
  body_ += json_quote(value);
  return *this;
}

json_object& json_object::add(std::string_view k, std::int64_t value) {
  key(k);
  body_ += std::to_string(value);
  return *this;
}

json_object& json_object::add(std::string_view k, bool value) {
  key(k);
  body_ += value ? "true" : "false";
  return *this;
}

// Goes in without quoting or checking, so the caller must pass valid JSON. An object or array
// added this way makes a line that parse_flat_json_object refuses.
json_object& json_object::add_raw(std::string_view k, std::string_view json) {
  key(k);
  body_ += json;
  return *this;
}

namespace {

// Views the text without copying it, so the text must outlive the reader. The cursor is never
// reset: one reader serves one object() call. It also never passes the end of the text, which the
// substr and the size subtraction below rely on.
class flat_reader {
 public:
  explicit flat_reader(std::string_view t) : t_(t) {}

  std::optional<json_members> object() {
    json_members out;
    blanks();
    if (!take('{')) return std::nullopt;
    blanks();
    // The empty object is settled here, so inside the loop a member must follow every comma:
    // {"a":1,} fails at string().
    if (!take('}')) {
      for (;;) {
        blanks();
        std::string name;
        if (!string(name)) return std::nullopt;
        blanks();
        if (!take(':')) return std::nullopt;
        blanks();
        json_scalar v;
        if (!value(v)) return std::nullopt;
        if (!out.emplace(std::move(name), std::move(v)).second) return std::nullopt;
        blanks();
        if (take('}')) break;
        if (!take(',')) return std::nullopt;
      }
    }
    blanks();
    if (i_ != t_.size()) return std::nullopt;
    return out;
  }

 private:
  bool take(char c) {
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Moves the cursor only on a full match. What follows the word is not looked at: "truex" matches
  // here and fails in object(), which wants a comma or brace next.
  bool word(std::string_view w) {
    if (t_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  void blanks() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\r' || t_[i_] == '\n')) ++i_;
  }
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool code_unit(unsigned& u) {
    if (t_.size() - i_ < 4) return false;
    u = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hex(t_[i_++]);
      if (h < 0) return false;
      u = u * 16 + static_cast<unsigned>(h);
    }
    return true;
  }
  // Encodes one code point in one to four bytes: 0xE9 becomes C3 A9. string() has already joined
  // or refused surrogates, so none arrives here.
  static void utf8(unsigned cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (i_ < t_.size()) {
      char c = t_[i_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= t_.size()) return false;
      switch (t_[i_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned u = 0;
          if (!code_unit(u)) return false;
          if (u >= 0xD800 && u < 0xDC00) {
            unsigned low = 0;
            if (!word("\\u") || !code_unit(low) || low < 0xDC00 || low >= 0xE000) return false;
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
          } else if (u >= 0xDC00 && u < 0xE000) {
            return false;
          }
          utf8(u, out);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool value(json_scalar& v) {
    if (i_ >= t_.size()) return false;
    char c = t_[i_];
    if (c == '"') {
      v.type = json_scalar::kind::string;
      return string(v.text);
    }
    if (word("true") || word("false")) {
      v.type = json_scalar::kind::boolean;
      // Tells the two words apart by their ending, "ue" or "se"; the match has moved the cursor at
      // least four characters, so looking back stays inside the text.
      v.boolean = t_[i_ - 1] == 'e' && t_[i_ - 2] == 'u';
      return true;
    }
    if (word("null")) {
      v.type = json_scalar::kind::null;
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      const char* first = t_.data() + i_;
      const char* last = t_.data() + t_.size();
      auto [end, ec] = std::from_chars(first, last, v.integer);
      // A lone '-' or a number outside 64 signed bits, such as 9223372036854775808, is refused
      // rather than clamped.
      if (ec != std::errc() || end == first) return false;
      i_ += static_cast<std::size_t>(end - first);
      // A fraction or exponent is not an integer: refuse it rather than cut it.
      if (i_ < t_.size() && (t_[i_] == '.' || t_[i_] == 'e' || t_[i_] == 'E')) return false;
      v.type = json_scalar::kind::integer;
      return true;
    }
    return false;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<json_members> parse_flat_json_object(std::string_view text, std::size_t max_size) {
  if (text.size() > max_size) return std::nullopt;
  return flat_reader(text).object();
}

}  // namespace zr
