// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hid_replay.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/open_file.hpp"
#include "platform/utf8_path.hpp"

namespace zr {

namespace {

// The JSON a record holds: objects, arrays, strings, integers, booleans and null, nested at
// most kDepthLimit deep. Fractions and exponents are refused: a record has none.
constexpr int kDepthLimit = 4;

// One parsed JSON value. k says which of the other members holds it: b, n, s, items, or keys with
// values. The kind stays null until value() recognises something else, so the word null needs no
// assignment.
struct jvalue {
  enum class kind { null, boolean, number, string, array, object } k = kind::null;
  bool b = false;
  std::int64_t n = 0;
  std::string s;
  std::vector<jvalue> items;
  // An object's members: keys[i] names values[i] (a pair would need jvalue complete here).
  std::vector<std::string> keys;
  std::vector<jvalue> values;

  // A linear search that returns the first match, so with {"t":1,"t":2} a reader sees 1. The
  // pointer leads into this object's values and is good only while the object lives unchanged.
  const jvalue* get(std::string_view name) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == name) return &values[i];
    return nullptr;
  }
};

// A recursive-descent parser for one line. Each method starts at i_, moves it past what it
// accepted and returns false through fail(), which the callers pass straight up.
class jparser {
 public:
  // Only a view is kept, so the text must outlive the parser.
  explicit jparser(std::string_view text) : s_(text) {}

  bool parse(jvalue& out, std::string& error) {
    if (!value(out, 0)) {
      error = error_.empty() ? "not JSON" : error_;
      return false;
    }
    // Blanks may follow the value, nothing else. A carriage return counts as a blank, so a line
    // ended by CR LF still parses after the LF has been split off.
    blanks();
    if (i_ != s_.size()) {
      error = "unexpected text after the object at column " + std::to_string(i_ + 1);
      return false;
    }
    return true;
  }

 private:
  bool fail(const std::string& why) {
    // The first failure wins, because it is nearest to the cause. Columns count bytes from 1,
    // taken from where i_ stands at the failure.
    if (error_.empty()) error_ = why + " at column " + std::to_string(i_ + 1);
    return false;
  }
  void blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }
  bool literal(std::string_view word) {
    // substr stops at the end of the text, so a cut word such as "tru" compares unequal instead of
    // reading past it. Letters after a whole word, as in "truex", are left for the caller to
    // reject.
    if (s_.substr(i_, word.size()) != word) return fail("unknown word");
    i_ += word.size();
    return true;
  }
  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Called with i_ on the opening quote. Appends the decoded bytes to out and leaves i_ just after
  // the closing quote.
  bool string(std::string& out) {
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character leaves the loop, and so is reported as a missing closing
      // quote.
      if (i_ >= s_.size()) break;
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // Checked before the loop below, which reads four characters without testing the end
          // again.
          if (i_ + 4 > s_.size()) return fail("a cut \\u escape");
          int code = 0;
          for (int k = 0; k < 4; ++k) {
            const int d = hex_digit(s_[i_++]);
            if (d < 0) return fail("a bad \\u escape");
            code = code * 16 + d;
          }
          // A record escapes single bytes only.
          if (code > 0xFF) return fail("a \\u escape above 00ff");
          out += static_cast<char>(code);
          break;
        }
        default: return fail("an unknown escape");
      }
    }
    return fail("a string without its closing quote");
  }

  // Called with i_ on a minus sign or a digit, so the first read needs no end check.
  bool number(std::int64_t& out) {
    const bool negative = s_[i_] == '-';
    if (negative) ++i_;
    std::size_t digits = 0;
    std::int64_t v = 0;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      // Fifteen digits reach at most 999,999,999,999,999, far inside 64 bits, so neither the
      // multiplication below nor the negation can overflow.
      if (++digits > 15) return fail("a number too long");
      v = v * 10 + (s_[i_++] - '0');
    }
    if (digits == 0) return fail("a bad number");
    // Stopping at the dot would otherwise take 1.5 as 1 and blame the caller's next check with a
    // less helpful message.
    if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) return fail("a number that is no integer");
    out = negative ? -v : v;
    return true;
  }

  // Parses any value at i_ into a fresh out. depth is 0 for the line's own object and grows by one
  // per nested value: a device list is at 1, a device at 2, its fields at 3. The limit also bounds
  // the recursion, so a line of many brackets cannot exhaust the stack.
  bool value(jvalue& out, int depth) {
    if (depth > kDepthLimit) return fail("nesting too deep");
    blanks();
    if (i_ >= s_.size()) return fail("the line ends where a value was expected");
    const char c = s_[i_];
    if (c == '{') {
      out.k = jvalue::kind::object;
      ++i_;
      blanks();
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      for (;;) {
        blanks();
        // This also refuses a trailing comma: in {"a":1,} the brace stands where the next key
        // should.
        if (i_ >= s_.size() || s_[i_] != '"') return fail("a key was expected");
        std::string key;
        if (!string(key)) return false;
        blanks();
        if (i_ >= s_.size() || s_[i_] != ':') return fail("':' was expected");
        ++i_;
        jvalue v;
        if (!value(v, depth + 1)) return false;
        // Key and value are added together, and only after the value parsed, so keys and values
        // stay equally long, as get() needs.
        out.keys.push_back(std::move(key));
        out.values.push_back(std::move(v));
        blanks();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
        return fail("',' or '}' was expected");
      }
    }
    if (c == '[') {
      out.k = jvalue::kind::array;
      ++i_;
      blanks();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      for (;;) {
        jvalue v;
        if (!value(v, depth + 1)) return false;
        out.items.push_back(std::move(v));
        // Bounded here too, so a long list never builds up before its length is checked.
        if (out.items.size() > kRecordDeviceLimit)
          return fail("a list longer than " + std::to_string(kRecordDeviceLimit));
        blanks();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
        return fail("',' or ']' was expected");
      }
    }
    if (c == '"') {
      out.k = jvalue::kind::string;
      return string(out.s);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      out.k = jvalue::kind::number;
      return number(out.n);
    }
    // The kind and flag are set before the word is checked. This does no harm, since a wrong word
    // fails the whole parse.
    if (c == 't') return out.k = jvalue::kind::boolean, out.b = true, literal("true");
    if (c == 'f') return out.k = jvalue::kind::boolean, literal("false");
    if (c == 'n') return literal("null");
    return fail("unexpected character");
  }

  std::string_view s_;
  // The next byte to read. It never passes s_.size().
  std::size_t i_ = 0;
  std::string error_;
};

// Field readers: false with the field's name in error when it is missing or out of range.
bool int_field(const jvalue& o, const char* name, std::int64_t lo, std::int64_t hi, std::int64_t& out,
               std::string& error) {
  // out is written only on success, so a caller that reuses one variable finds its previous value
  // there after a failure.
  const jvalue* v = o.get(name);
  if (!v || v->k != jvalue::kind::number) {
    error = std::string("\"") + name + "\" is missing or not a number";
    return false;
  }
  if (v->n < lo || v->n > hi) {
    error = std::string("\"") + name + "\" is out of range (" + std::to_string(v->n) + ")";
    return false;
  }
  out = v->n;
  return true;
}

bool string_field(const jvalue& o, const char* name, std::string& out, std::string& error) {
  const jvalue* v = o.get(name);
  if (!v || v->k != jvalue::kind::string) {
    error = std::string("\"") + name + "\" is missing or not a string";
    return false;
  }
  out = v->s;
  return true;
}

// Reads "hex" as bytes; limit counts bytes, not digits. "0105" with a limit of 2 gives 1 and 5,
// while a limit of 1 refuses it. The zeros dropped at the end are not put back here, because only
// the caller knows the full size.
bool hex_field(const jvalue& o, std::size_t limit, std::vector<std::uint8_t>& out, std::string& error) {
  std::string text;
  if (!string_field(o, "hex", text, error)) return false;
  if (text.size() % 2 != 0 || text.size() / 2 > limit) {
    error = "\"hex\" holds more bytes than the report or an odd number of digits";
    return false;
  }
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    // Stricter than the parser's hex_digit: upper case is refused, since record_hex writes lower
    // case only.
    auto digit = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) {
      error = "\"hex\" holds a character that is no lower-case hex digit";
      return false;
    }
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return true;
}

// Small enough that the sum of a start time and a duration, at most twice this, fits easily in 64
// bits.
constexpr std::int64_t kTimeLimit = 1'000'000'000'000'000;  // milliseconds: far beyond any clock here
// handle_for() makes one object for each number up to the one asked for, so this also bounds the
// memory a single line can claim.
constexpr std::int64_t kHandleLimit = 1'000'000;

struct call_name {
  const char* name;
  record_call call;
};
// The names as they stand in the record's "call" field. A name absent from this table makes the
// line an error, not a line to skip.
constexpr call_name kCalls[] = {
    {"enumerate", record_call::enumerate},
    {"open", record_call::open},
    {"close", record_call::close},
    {"write", record_call::write},
    {"read", record_call::read},
    {"output_report", record_call::output_report},
    {"input_report", record_call::input_report},
    {"flush", record_call::flush},
    {"note", record_call::note},
};

// At most the first eight bytes, so a message about a large report stays readable. Nine bytes show
// eight pairs and then " ...".
std::string hex_preview(const std::vector<std::uint8_t>& data) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  const std::size_t shown = std::min<std::size_t>(data.size(), 8);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) text += ' ';
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  if (data.size() > shown) text += " ...";
  return text;
}

// The buffer holds "0xffff" and its terminator; callers pass 16-bit IDs.
std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04x", v);
  return buf;
}

std::string hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", v);
  return buf;
}

// Where a call the host made differs from the recorded one: empty when it is the same call.
std::string difference(const record_entry& rec, const record_entry& came) {
  // The kind comes first, because the other fields mean something only for their own call. After
  // it the handle, the sizes and the contents are compared in turn, and the first difference is
  // the one reported.
  if (rec.call != came.call) return "another call";
  // Gives an empty string when the handles agree, so the cases can use it both as the test and as
  // the message.
  const auto on = [&]() -> std::string {
    return rec.handle != came.handle ? "handle " + std::to_string(came.handle) + ", not " + std::to_string(rec.handle)
                                     : std::string();
  };
  switch (rec.call) {
    case record_call::enumerate:
      if (rec.vendor_id != came.vendor_id || rec.product_id != came.product_id) return "other IDs";
      return {};
    case record_call::open: return rec.path != came.path ? "another path" : std::string();
    case record_call::close:
    case record_call::flush: return on();
    // Only what the host asked for is compared. The bytes and the result are the device's answer,
    // which the replay hands out itself.
    case record_call::read:
      if (!on().empty()) return on();
      if (rec.len != came.len) return "another length";
      if (rec.timeout_ms != came.timeout_ms) return "another timeout";
      return {};
    case record_call::input_report:
      if (!on().empty()) return on();
      if (rec.len != came.len) return "another length";
      if (rec.report_id != came.report_id) return "another report ID";
      return {};
    case record_call::write:
    case record_call::output_report: {
      if (!on().empty()) return on();
      // The loop below indexes both buffers up to rec.len. That is sound because the lengths are
      // equal here and both sides hold len bytes: the parser pads the recorded data, and the
      // replay copies the host's whole buffer.
      if (rec.len != came.len) return "another length";
      for (std::size_t i = 0; i < rec.len; ++i)
        if (rec.data[i] != came.data[i])
          return "byte " + std::to_string(i) + " is " + hex2(came.data[i]) + ", not " + hex2(rec.data[i]);
      return {};
    }
    // take() turns a call that meets a note into a departure before it gets here.
    case record_call::note: return {};
  }
  return {};
}

}  // namespace

// Words a call for messages. take() uses it for both the recorded and the arriving call, so the
// two halves of a departure read alike.
std::string describe(const record_entry& e) {
  const std::string on = " on handle " + std::to_string(e.handle);
  switch (e.call) {
    case record_call::enumerate: return "enumerate of vendor " + hex4(e.vendor_id) + " product " + hex4(e.product_id);
    case record_call::open: return "open of " + e.path;
    case record_call::close: return "close of handle " + std::to_string(e.handle);
    case record_call::flush: return "flush of handle " + std::to_string(e.handle);
    case record_call::write:
      return "write of " + std::to_string(e.len) + " bytes" + on + " (" + hex_preview(e.data) + ")";
    case record_call::output_report:
      return "output report of " + std::to_string(e.len) + " bytes" + on + " (" + hex_preview(e.data) + ")";
    case record_call::read:
      return "read of " + std::to_string(e.len) + " bytes" + on + " waiting " + std::to_string(e.timeout_ms) + " ms";
    case record_call::input_report:
      return "request of input report " + std::to_string(e.report_id) + " (" + std::to_string(e.len) + " bytes)" + on;
    case record_call::note:
      if (e.event == "update_end")
        return "the end of the update" +
               (e.note_result ? " with result " + std::to_string(*e.note_result) : std::string());
      return "the note \"" + e.event + "\"";
  }
  return {};
}

// Turns one line into an entry, or gives nothing and sets error with the line number. Fields are
// checked in a chain over ok: the first failure stops the later checks, so why keeps the first
// reason. Values copied from v after a failure are stale but go nowhere, because the entry is
// dropped at the end.
std::optional<record_entry> parse_record_line(const std::string& text, std::size_t line, std::string& error) {
  const std::string where = "line " + std::to_string(line) + ": ";
  jvalue o;
  std::string why;
  if (!jparser(text).parse(o, why) || o.k != jvalue::kind::object) {
    // why is empty when the line is valid JSON of another kind, such as a bare list.
    error = where + (why.empty() ? "not a JSON object" : why);
    return std::nullopt;
  }
  record_entry e;
  e.line = line;
  std::string name;
  if (!string_field(o, "call", name, why)) {
    error = where + why;
    return std::nullopt;
  }
  const call_name* known = nullptr;
  for (const auto& c : kCalls)
    if (name == c.name) known = &c;
  if (!known) {
    error = where + "unknown call \"" + name + "\"";
    return std::nullopt;
  }
  e.call = known->call;
  std::int64_t v = 0;
  // A start time may be negative, a duration may not.
  bool ok = int_field(o, "t", -kTimeLimit, kTimeLimit, e.t, why) && int_field(o, "ms", 0, kTimeLimit, e.ms, why);
  const auto handle = [&] {
    ok = ok && int_field(o, "handle", 0, kHandleLimit, v, why);
    e.handle = static_cast<int>(v);
  };
  // The sizes of a data call: its length, its bytes and its result (bytes, 0 or kHid*).
  const auto sized = [&](bool out_direction) {
    ok = ok && int_field(o, "len", 0, kRecordReportLimit, v, why);
    e.len = static_cast<std::size_t>(v);
    // The length must be read first, as it is the limit for the bytes: more hex than "len" allows
    // is refused.
    ok = ok && hex_field(o, e.len, e.data, why);
    // A result is either a byte count no larger than the request or a negative code not below
    // kHidGone. With "len" 1023, a result of 1024 is refused.
    ok = ok && int_field(o, "result", kHidGone, static_cast<std::int64_t>(e.len), v, why);
    e.result = static_cast<int>(v);
    std::string dir;
    ok = ok && string_field(o, "dir", dir, why);
    if (ok && dir != (out_direction ? "out" : "in"))
      ok = false, why = "\"dir\" is not \"" + std::string(out_direction ? "out" : "in") + "\"";
    if (!ok) return;
    if (out_direction) {
      // Puts back the trailing zeros the recorder dropped. "len" 1023 with "hex" "0105" becomes 1,
      // 5 and 1021 zeros, which then compares byte by byte with what the host sends.
      e.data.resize(e.len, 0);
    } else if (e.data.size() > static_cast<std::size_t>(std::max(e.result, 0))) {
      ok = false;
      why = "\"hex\" holds more bytes than the result";
    } else {
      // Incoming data is padded to the result, not to the length asked for. A read of 64 bytes
      // with result 10 yields 10 bytes, and a result of 0 or a failure yields none.
      e.data.resize(static_cast<std::size_t>(std::max(e.result, 0)), 0);
    }
  };
  switch (e.call) {
    case record_call::enumerate: {
      ok = ok && int_field(o, "vid", 0, 0xFFFF, v, why);
      e.vendor_id = static_cast<std::uint16_t>(v);
      ok = ok && int_field(o, "pid", 0, 0xFFFF, v, why);
      e.product_id = static_cast<std::uint16_t>(v);
      const jvalue* list = o.get("devices");
      if (ok && (!list || list->k != jvalue::kind::array)) ok = false, why = "\"devices\" is missing or not a list";
      // Testing ok first also protects against a missing list, because the check above clears ok
      // when list is null.
      for (std::size_t i = 0; ok && i < list->items.size(); ++i) {
        const jvalue& d = list->items[i];
        hid_interface_info info;
        ok = d.k == jvalue::kind::object && string_field(d, "path", info.path, why);
        if (ok && info.path.size() > kRecordLineLimit) ok = false;
        ok = ok && int_field(d, "vid", 0, 0xFFFF, v, why);
        info.vendor_id = static_cast<std::uint16_t>(v);
        ok = ok && int_field(d, "pid", 0, 0xFFFF, v, why);
        info.product_id = static_cast<std::uint16_t>(v);
        ok = ok && int_field(d, "page", 0, 0xFFFF, v, why);
        info.usage_page = static_cast<std::uint16_t>(v);
        ok = ok && int_field(d, "usage", 0, 0xFFFF, v, why);
        info.usage = static_cast<std::uint16_t>(v);
        if (!ok && why.empty()) why = "device " + std::to_string(i) + " is not an object";
        e.devices.push_back(std::move(info));
      }
      break;
    }
    case record_call::open:
      ok = ok && string_field(o, "path", e.path, why);
      // The result of an open is a handle number, with 0 for a failed open.
      ok = ok && int_field(o, "result", 0, kHandleLimit, v, why);
      e.result = static_cast<int>(v);
      break;
    case record_call::close:
    case record_call::flush: handle(); break;
    case record_call::write:
    case record_call::output_report:
      handle();
      sized(true);
      break;
    case record_call::read:
      handle();
      ok = ok && int_field(o, "timeout", -1, kTimeLimit, v, why);
      // -1 passes through unchanged. A value too large for an int becomes the largest int instead
      // of wrapping.
      e.timeout_ms = static_cast<int>(std::min<std::int64_t>(v, 0x7FFFFFFF));
      sized(false);
      break;
    case record_call::input_report:
      handle();
      ok = ok && int_field(o, "id", 0, 0xFF, v, why);
      e.report_id = static_cast<int>(v);
      sized(false);
      break;
    case record_call::note:
      ok = ok && string_field(o, "event", e.event, why);
      ok = ok && int_field(o, "product", 0, 0xFFFF, v, why);
      e.product = static_cast<std::uint16_t>(v);
      // A note without a result, such as "update", is valid and leaves note_result unset. One that
      // is present must still be a number in range.
      if (ok && o.get("result")) {
        ok = int_field(o, "result", -0x7FFFFFFF, 0x7FFFFFFF, v, why);
        e.note_result = static_cast<int>(v);
      }
      break;
  }
  if (!ok) {
    error = where + name + ": " + why;
    return std::nullopt;
  }
  return e;
}

// Three outcomes: true with a whole line, false with an error, or false with error left as it was
// at a clean end. The caller tells the last two apart by error, so it must be empty beforehand.
bool record_reader::read_line(std::string& text, std::string& error) {
  text.clear();
  for (;;) {
    const int c = std::fgetc(file_.get());
    // A last line without its newline is refused even if its JSON happens to be complete, since
    // nothing shows that it is whole.
    if (c == EOF) {
      if (text.empty()) return false;
      // A crash cuts the last line; what came before it is still good, this line is not.
      error = "line " + std::to_string(line_ + 1) + " is cut short (the record ends inside it)";
      return false;
    }
    if (c == '\n') {
      ++line_;
      return true;
    }
    // Tested before the byte is added, so a line of exactly kRecordLineLimit bytes still passes
    // and memory stays bounded while reading.
    if (text.size() >= kRecordLineLimit) {
      error = "line " + std::to_string(line_ + 1) + " is longer than " + std::to_string(kRecordLineLimit) + " bytes";
      return false;
    }
    text += static_cast<char>(c);
  }
}

bool record_reader::open(const std::string& path, std::string& error) {
  file_.reset(open_file(utf8_path(path), "rb"));
  line_ = 0;
  if (!file_) {
    error = "cannot read the record " + path;
    return false;
  }
  std::string text;
  if (!read_line(text, error)) {
    if (error.empty()) error = "the record " + path + " is empty";
    return false;
  }
  jvalue o;
  std::string why;
  std::int64_t format = 0;
  if (!jparser(text).parse(o, why) || o.k != jvalue::kind::object ||
      !int_field(o, "zr_hid_record", 1, 1'000'000, format, why)) {
    error = "the record " + path + " does not start with a record header (line 1: " + why + ")";
    return false;
  }
  format_ = static_cast<int>(format);
  // Only newer formats are refused; the range check above already demands at least 1.
  if (format_ > kHidRecordFormat) {
    error = "the record " + path + " has format " + std::to_string(format_) + "; this program reads format " +
            std::to_string(kHidRecordFormat);
    return false;
  }
  // Header fields other than the format are optional. A missing one, or one of the wrong type,
  // reads as empty or 0 and does not fail the open.
  const auto text_of = [&](const char* name) {
    const jvalue* v = o.get(name);
    return v && v->k == jvalue::kind::string ? v->s : std::string();
  };
  const auto size_of = [&](const char* name) -> std::size_t {
    const jvalue* v = o.get(name);
    return v && v->k == jvalue::kind::number && v->n > 0 ? static_cast<std::size_t>(v->n) : 0;
  };
  header_.program = text_of("program");
  header_.command = text_of("command");
  header_.clock = text_of("clock");
  header_.product = text_of("product");
  header_.firmware = text_of("firmware");
  header_.sha256 = text_of("sha256");
  header_.wait_tolerance_ms =
      static_cast<std::int64_t>(std::min<std::size_t>(size_of("wait_tolerance_ms"), kTimeLimit));
  header_.demo_firmware_bytes = size_of("demo_firmware_bytes");
  header_.demo_prompt_bytes = size_of("demo_prompt_bytes");
  return true;
}

std::optional<record_entry> record_reader::next(std::string& error) {
  // An empty error with no entry means the record ended; a filled one means it is damaged.
  // fill_pending() relies on this difference.
  error.clear();
  if (!file_) return std::nullopt;
  std::string text;
  if (!read_line(text, error)) return std::nullopt;
  return parse_record_line(text, line_, error);
}

// start_ms is the record's own starting time. Recorded and replayed waits are each measured on
// their own clock, so the two clocks may have different zero points.
hid_replay::hid_replay(record_reader& reader, virtual_clock& clock, std::int64_t start_ms, std::int64_t tolerance_ms)
    : reader_(reader),
      clock_(clock),
      recorded_end_(start_ms),
      replayed_end_(clock.now_ms()),
      tolerance_ms_(tolerance_ms) {}

// Keeps one entry of look-ahead. The caller must hold lock_. An end or a damage is remembered, so
// the reader is not asked again after either.
bool hid_replay::fill_pending() {
  if (pending_) return true;
  if (ended_ || !damage_.empty()) return false;
  std::string error;
  pending_ = reader_.next(error);
  if (!pending_) {
    if (error.empty())
      ended_ = true;
    else
      damage_ = error;
  }
  return pending_.has_value();
}

// Returns a copy and consumes nothing: the entry stays pending until a call matches it. After a
// departure or damage it gives nothing.
std::optional<record_entry> hid_replay::pending() {
  std::lock_guard<std::mutex> g(lock_);
  if (departure_ || !damage_.empty() || !fill_pending()) return std::nullopt;
  return pending_;
}

bool hid_replay::ended() {
  std::lock_guard<std::mutex> g(lock_);
  // Does not read ahead, so it turns true only after pending() or take() has run into the end of
  // the record.
  return ended_ && !pending_;
}

// The core of the replay: checks an arriving call against the next recorded one, first by content
// and then by the wait before it, and on a match moves the clock and consumes the entry. Null
// means the replay has stopped. The pointer leads to current_, which the next match overwrites, so
// callers use it at once.
const record_entry* hid_replay::take(const record_entry& came) {
  std::lock_guard<std::mutex> g(lock_);
  // The first departure or damage is final. Each later call gets null too, and the original cause
  // stays the one reported.
  if (departure_ || !damage_.empty()) return nullptr;
  if (!fill_pending()) {
    // If the line was damaged instead, fill_pending() has already stored the reason.
    if (ended_) {
      damage_ = "the record ends at line " + std::to_string(reader_.line()) +
                " before the update ended; the procedure went on with a " + describe(came);
    }
    return nullptr;
  }
  const record_entry& rec = *pending_;
  if (rec.call == record_call::note) {
    departure_ = replay_departure{rec.line, describe(rec), describe(came)};
    return nullptr;
  }
  if (const std::string why = difference(rec, came); !why.empty()) {
    departure_ = replay_departure{rec.line, describe(rec), describe(came) + " (" + why + ")"};
    return nullptr;
  }
  // Calls recorded from several threads may overlap: such a call had no wait of its own.
  const std::int64_t recorded_wait = std::max<std::int64_t>(0, rec.t - recorded_end_);
  // The time the host let pass since its previous matched call returned, as the recorded wait is
  // on the record's clock.
  const std::int64_t replayed_wait = clock_.now_ms() - replayed_end_;
  // A tolerance of 0 demands equal waits. Otherwise it is the given value or a quarter of the
  // recorded wait, whichever is larger: with 50, a recorded wait of 100 ms allows 50 ms either
  // way, and one of 1000 ms allows 250 ms.
  const std::int64_t tolerance = tolerance_ms_ == 0 ? 0 : std::max(tolerance_ms_, recorded_wait / 4);
  if (std::abs(replayed_wait - recorded_wait) > tolerance) {
    departure_ =
        replay_departure{rec.line, "a wait of " + std::to_string(recorded_wait) + " ms before the " + describe(rec),
                         "a wait of " + std::to_string(replayed_wait) + " ms"};
    return nullptr;
  }
  // The call takes as long as it did when recorded. This must come before replayed_end_ is set, or
  // the call's own duration would count as part of the next wait.
  clock_.advance(rec.ms);
  // The maximum keeps an overlapped call from moving the end back. After a read from 900 to 1000,
  // a write from 950 to 960 counts as a wait of 0 and the end stays at 1000.
  recorded_end_ = std::max(recorded_end_, rec.t + rec.ms);
  replayed_end_ = clock_.now_ms();
  // rec refers to the entry inside pending_, so it has to be copied before the reset destroys it.
  current_ = rec;
  pending_.reset();
  ++matched_;
  return &current_;
}

hid_handle hid_replay::handle_for(int number) {
  // A recorded failed open has number 0, and the host gets null for it.
  if (number <= 0) return nullptr;
  std::lock_guard<std::mutex> g(lock_);
  // Fills up to the number asked for, so the entry at index n - 1 holds n. Each int has its own
  // allocation, so a handle already given out keeps its address when the vector grows.
  while (handles_.size() < static_cast<std::size_t>(number))
    handles_.push_back(std::make_unique<int>(static_cast<int>(handles_.size()) + 1));
  return reinterpret_cast<hid_handle>(handles_[static_cast<std::size_t>(number) - 1].get());
}

// The reverse of handle_for(), by address. A null or unknown handle gives 0, which take() then
// compares like any other number. Handles are not removed on close, so a closed one still has its
// number.
int hid_replay::number_of(hid_handle h) {
  std::lock_guard<std::mutex> g(lock_);
  for (const auto& p : handles_)
    if (reinterpret_cast<hid_handle>(p.get()) == h) return *p;
  return 0;
}

std::vector<hid_interface_info> hid_replay::enumerate(std::uint16_t vendor_id, std::uint16_t product_id) {
  record_entry came;
  came.call = record_call::enumerate;
  came.vendor_id = vendor_id;
  came.product_id = product_id;
  const record_entry* rec = take(came);
  // Once the replay has stopped, the host sees no devices.
  return rec ? rec->devices : std::vector<hid_interface_info>{};
}

hid_handle hid_replay::open(const std::string& path) {
  record_entry came;
  came.call = record_call::open;
  came.path = path;
  const record_entry* rec = take(came);
  if (!rec) return nullptr;
  const int number = rec->result;
  // handle_for() locks lock_ itself, which works because take() has released it by now; the mutex
  // is not recursive.
  return handle_for(number);
}

void hid_replay::close(hid_handle h) {
  record_entry came;
  came.call = record_call::close;
  // number_of() takes and releases the lock before take() does, so the two must not be merged
  // under one lock.
  came.handle = number_of(h);
  (void)take(came);
}

void hid_replay::flush_input(hid_handle h) {
  record_entry came;
  came.call = record_call::flush;
  came.handle = number_of(h);
  (void)take(came);
}

int hid_replay::write(hid_handle h, const std::uint8_t* data, std::size_t len) {
  record_entry came;
  came.call = record_call::write;
  came.handle = number_of(h);
  came.len = len;
  came.data.assign(data, data + len);
  const record_entry* rec = take(came);
  // The recorded result is returned as it stands, failures included. After a departure or damage
  // the device appears to be gone, so the host sees a failure.
  return rec ? rec->result : kHidGone;
}

int hid_replay::set_output_report(hid_handle h, const std::uint8_t* data, std::size_t len) {
  record_entry came;
  came.call = record_call::output_report;
  came.handle = number_of(h);
  came.len = len;
  came.data.assign(data, data + len);
  const record_entry* rec = take(came);
  return rec ? rec->result : kHidGone;
}

int hid_replay::read(hid_handle h, std::uint8_t* buf, std::size_t len, int timeout_ms) {
  record_entry came;
  came.call = record_call::read;
  came.handle = number_of(h);
  came.len = len;
  came.timeout_ms = timeout_ms;
  const record_entry* rec = take(came);
  if (!rec) return kHidGone;
  // For a recorded failure or an empty read the data is empty and buf stays untouched. Otherwise
  // it holds as many bytes as the result says.
  std::copy_n(rec->data.begin(), std::min(rec->data.size(), len), buf);
  return rec->result;
}

int hid_replay::get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) {
  record_entry came;
  came.call = record_call::input_report;
  came.handle = number_of(h);
  came.len = len;
  // The caller puts the report ID in the first byte of buf. It has to be read before the copy
  // below overwrites it, and a buffer of length 0 has no first byte to read.
  came.report_id = len > 0 ? buf[0] : 0;
  const record_entry* rec = take(came);
  if (!rec) return kHidGone;
  std::copy_n(rec->data.begin(), std::min(rec->data.size(), len), buf);
  return rec->result;
}

}  // namespace zr
