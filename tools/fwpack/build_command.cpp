// SPDX-License-Identifier: GPL-3.0-or-later
// The manifest: a JSON object
//   { "product_id": 23073 or "0x5A21", "magic": true,
//     "extended_table": false,
//     "blocks": [ { "file": "bt.bin",
//                   "extended": { "type": 0, "version_check": true,
//                                 "version": [1, 2, 0, 0, 33], "file_name": "" } } ] }
// Block files are relative to the manifest's folder. "magic" defaults to true; the extended
// table is written when any block has "extended" or "extended_table" is true. Instead of
// "version", a record may give "vp_version": "a.b.c", the voice-prompt version as the
// voice-prompt-comparing family reads it: a in the build field, b in major, c in minor.
#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <stdexcept>

#include "fwpack.hpp"
#include "platform/input_file.hpp"
#include "platform/output_file.hpp"
#include "platform/utf8_path.hpp"
#include "procedures/container_writer.hpp"

namespace zr::fwpack {

namespace {

using json = nlohmann::json;

struct manifest_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string range_text(std::int64_t lo, std::int64_t hi) {
  return "(" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
}

// A whole number within [lo, hi]: a JSON integer, or text in decimal or 0x hex.
std::int64_t number(const json& v, const std::string& what, std::int64_t lo, std::int64_t hi) {
  const auto out_of_range = [&](const std::string& text) {
    return manifest_error(what + ": " + text + " is out of range " + range_text(lo, hi));
  };
  std::int64_t n = 0;
  if (v.is_number_unsigned()) {
    // Read as signed, a value above 2^63 - 1 would wrap into the range.
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(hi)) throw out_of_range(std::to_string(u));
    n = static_cast<std::int64_t>(u);
  } else if (v.is_number_integer()) {
    n = v.get<std::int64_t>();
  } else if (v.is_number_float()) {
    throw manifest_error(what + ": expected a whole number, not " + v.dump());
  } else if (v.is_string()) {
    const std::string s = v.get<std::string>();
    std::string_view digits = s;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    std::uint64_t u = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u, base);
    if (digits.empty() || end != digits.data() + digits.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range))
      throw manifest_error(what + ": not a number: \"" + s + "\"");
    // The magnitude is compared before it becomes signed, so no text can wrap into the range.
    const std::uint64_t largest =
        negative ? (lo < 0 ? static_cast<std::uint64_t>(-(lo + 1)) + 1 : 0) : static_cast<std::uint64_t>(hi);
    if (ec == std::errc::result_out_of_range || u > largest) throw out_of_range(s);
    if (!negative) return static_cast<std::int64_t>(u);
    return u == 0 ? 0 : -static_cast<std::int64_t>(u - 1) - 1;
  } else {
    throw manifest_error(what + ": expected a number");
  }
  if (n < lo || n > hi) throw out_of_range(std::to_string(n));
  return n;
}

const std::string kLimitText = "the 256 MiB a container may hold";

// A misspelt key would otherwise be dropped without a word and its default written.
void only_keys(const json& object, std::initializer_list<const char*> keys, const std::string& where) {
  for (const auto& item : object.items()) {
    bool known = false;
    for (const char* k : keys) known = known || item.key() == k;
    if (!known) throw manifest_error(where + (where.empty() ? "" : ": ") + "unknown key \"" + item.key() + "\"");
  }
}

// Builds the document as the library's own parser does, but refuses a key that an object
// already has (the library would keep the last one silently) and keeps the error's place.
class manifest_sax {
 public:
  explicit manifest_sax(json& root) : dom_(root, false) {}

  bool null() { return value() && dom_.null(); }
  bool boolean(bool b) { return value() && dom_.boolean(b); }
  bool number_integer(json::number_integer_t n) { return value() && dom_.number_integer(n); }
  bool number_unsigned(json::number_unsigned_t n) { return value() && dom_.number_unsigned(n); }
  bool number_float(json::number_float_t n, const json::string_t& s) { return value() && dom_.number_float(n, s); }
  bool string(json::string_t& s) { return value() && dom_.string(s); }
  bool binary(json::binary_t& b) { return value() && dom_.binary(b); }
  bool start_object(std::size_t n) {
    if (!value()) return false;
    frames_.push_back(frame{true, {}, {}, 0});
    return dom_.start_object(n);
  }
  bool key(json::string_t& k) {
    frame& f = frames_.back();
    if (!f.keys.insert(k).second) {
      const std::string where = path();
      duplicate_ = where + (where.empty() ? "" : ": ") + "duplicate key \"" + k + "\"";
      return false;
    }
    f.key = k;
    return dom_.key(k);
  }
  bool end_object() {
    frames_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    if (!value()) return false;
    frames_.push_back(frame{false, {}, {}, 0});
    return dom_.start_array(n);
  }
  bool end_array() {
    frames_.pop_back();
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    error_position_ = position;
    error_text_ = e.what();
    return false;
  }

  const std::string& duplicate() const { return duplicate_; }
  std::size_t error_position() const { return error_position_; }
  const std::string& error_text() const { return error_text_; }

 private:
  struct frame {
    bool object = false;
    std::set<std::string> keys;
    std::string key;
    std::size_t next_index = 0;
  };

  // Every value counts its place in an enclosing array, for the path of a later duplicate.
  bool value() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().next_index;
    return true;
  }
  std::string path() const {
    std::string p;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      const frame& f = frames_[i];
      if (f.object)
        p += (p.empty() ? "" : ".") + f.key;
      else
        p += "[" + std::to_string(f.next_index - 1) + "]";
    }
    return p;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::vector<frame> frames_;
  std::string duplicate_;
  std::size_t error_position_ = 0;
  std::string error_text_;
};

// "line 3, column 7: ..." in words, from the library's message and the error's position.
std::string syntax_error_text(const std::string& text, std::size_t position, const std::string& library_text) {
  // position counts the characters read, the offending one included.
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < position && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  if (position > text.size()) ++column;  // the end of the file itself
  std::string what = library_text;
  // "[json.exception.parse_error.101] parse error at line 3, column 7: syntax error while
  // parsing object - unexpected ','; expected '}'"
  if (auto dash = what.find(" - "); dash != std::string::npos) what = what.substr(dash + 3);
  const bool in_key = library_text.find("parsing object key") != std::string::npos;
  const auto replace = [&](const std::string& from, const std::string& to) {
    for (auto at = what.find(from); at != std::string::npos; at = what.find(from, at + to.size()))
      what.replace(at, from.size(), to);
  };
  replace("unexpected end of input", "the file ends");
  replace("'[', '{', or a literal", "a value");
  replace("string literal", in_key ? "a key in double quotes" : "text in double quotes");
  replace("end of input", "the end of the file");
  replace("invalid literal", "not a JSON value");
  // The library quotes what it read since the last token; its last word is what went wrong.
  if (auto at = what.find("; last read: '"); at != std::string::npos) {
    const auto close = what.find('\'', at + 14);
    std::string read = what.substr(at + 14, close == std::string::npos ? std::string::npos : close - at - 14);
    if (auto newline = read.rfind("<U+000A>"); newline != std::string::npos) read = read.substr(newline + 8);
    if (auto blank = read.find_last_of(" \t"); blank != std::string::npos) read = read.substr(blank + 1);
    what.replace(at, close == std::string::npos ? std::string::npos : close + 1 - at, " at '" + read + "'");
  }
  replace("; expected ", " where the manifest needs ");
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
}

// "a.b.c" into the record's build (a), major (b) and minor (c); each is a byte, as the headset
// reports its own voice-prompt version.
void parse_vp_version(const json& v, const std::string& what, std::array<std::int32_t, 5>& version) {
  if (!v.is_string()) throw manifest_error(what + ": expected text \"a.b.c\"");
  const std::string text = v.get<std::string>();
  std::array<std::int32_t, 3> parts{};
  std::string_view rest = text;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::size_t dot = k + 1 < parts.size() ? rest.find('.') : rest.size();
    const std::string_view digits = rest.substr(0, dot);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (dot == std::string_view::npos || digits.empty() || end != digits.data() + digits.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range))
      throw manifest_error(what + ": \"" + text + "\" is not three numbers a.b.c");
    if (ec == std::errc::result_out_of_range || value > 255)
      throw manifest_error(what + ": " + std::string(digits) + " in \"" + text +
                           "\" is out of range (0 to 255, the byte the headset reports)");
    parts[k] = static_cast<std::int32_t>(value);
    rest.remove_prefix(std::min(rest.size(), dot + 1));
  }
  version = {parts[1], parts[2], 0, 0, parts[0]};
}

extended_info parse_extended(const json& x, const std::string& where) {
  if (!x.is_object()) throw manifest_error(where + ".extended: expected an object");
  only_keys(x, {"type", "version_check", "version", "vp_version", "file_name"}, where + ".extended");
  if (x.contains("version") && x.contains("vp_version"))
    throw manifest_error(where + ".extended: \"version\" and \"vp_version\" both fill the record's version; give one");
  extended_info info;
  // The record's fields are signed 32-bit numbers.
  constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
  if (x.contains("type"))
    info.block_type = static_cast<std::int32_t>(number(x["type"], where + ".extended.type", kI32Min, kI32Max));
  if (x.contains("version_check")) {
    if (!x["version_check"].is_boolean())
      throw manifest_error(where + ".extended.version_check: expected true or false");
    info.version_check = x["version_check"].get<bool>();
  }
  if (x.contains("version")) {
    const json& v = x["version"];
    if (!v.is_array() || v.size() != 5)
      throw manifest_error(where + ".extended.version: expected [major, minor, kind, third, build]");
    for (std::size_t k = 0; k < 5; ++k)
      info.version[k] = static_cast<std::int32_t>(
          number(v[k], where + ".extended.version[" + std::to_string(k) + "]", kI32Min, kI32Max));
  }
  if (x.contains("vp_version")) parse_vp_version(x["vp_version"], where + ".extended.vp_version", info.version);
  if (x.contains("file_name")) {
    if (!x["file_name"].is_string()) throw manifest_error(where + ".extended.file_name: expected text");
    info.file_name = x["file_name"].get<std::string>();
    if (info.file_name.size() > kExtendedFileNameMax)
      throw manifest_error(where + ".extended.file_name: longer than " + std::to_string(kExtendedFileNameMax) +
                           " bytes");
    if (info.file_name.find('\0') != std::string::npos)
      throw manifest_error(where + ".extended.file_name: contains a 0 byte");
  }
  return info;
}

struct manifest {
  container_spec spec;
  std::vector<std::filesystem::path> inputs;  // the manifest and every block file
};

manifest parse_manifest(const std::filesystem::path& manifest_path) {
  manifest result;
  result.inputs.push_back(manifest_path);
  std::vector<std::uint8_t> raw;
  std::string error;
  if (!read_input_file(manifest_path, kContainerSizeLimit, kLimitText, raw, error)) throw manifest_error(error);
  const std::string text(raw.begin(), raw.end());
  std::vector<std::uint8_t>().swap(raw);

  json m;
  manifest_sax sax(m);
  const bool parsed = json::sax_parse(text, &sax);
  if (!sax.duplicate().empty()) throw manifest_error(utf8_text(manifest_path) + ": " + sax.duplicate());
  if (!parsed)
    throw manifest_error(utf8_text(manifest_path) + ": " +
                         syntax_error_text(text, sax.error_position(), sax.error_text()));
  if (!m.is_object()) throw manifest_error("the manifest must be a JSON object");
  only_keys(m, {"product_id", "magic", "extended_table", "blocks"}, "");
  if (!m.contains("product_id")) throw manifest_error("product_id is missing");
  if (!m.contains("blocks") || !m["blocks"].is_array()) throw manifest_error("blocks: expected an array");

  container_spec& spec = result.spec;
  // The updater reads the product ID as a non-negative int.
  spec.product_id = static_cast<std::uint32_t>(number(m["product_id"], "product_id", 0, 0x7FFFFFFF));
  if (m.contains("magic")) {
    if (!m["magic"].is_boolean()) throw manifest_error("magic: expected true or false");
    spec.with_magic = m["magic"].get<bool>();
  }
  if (m.contains("extended_table")) {
    if (!m["extended_table"].is_boolean()) throw manifest_error("extended_table: expected true or false");
    spec.force_extended_table = m["extended_table"].get<bool>();
  }
  const auto base = manifest_path.parent_path();
  std::size_t i = 0;
  std::uint64_t total = 0;
  for (const json& b : m["blocks"]) {
    const std::string where = "blocks[" + std::to_string(i++) + "]";
    if (!b.is_object() || !b.contains("file") || !b["file"].is_string())
      throw manifest_error(where + ".file: expected a path");
    only_keys(b, {"file", "extended"}, where);
    block_spec block;
    if (b.contains("extended")) block.extended = parse_extended(b["extended"], where);
    const std::filesystem::path file = base / utf8_path(b["file"].get<std::string>());
    // Sizes first: blocks that cannot fit are refused before any of them is read.
    std::uint64_t size = 0;
    error = check_input_file(file, kContainerSizeLimit, kLimitText, size);
    if (!error.empty()) throw manifest_error(where + ": " + error);
    total += size;
    if (total > kContainerSizeLimit)
      throw manifest_error(where + ": " + utf8_text(file) + ": the blocks add up to " + std::to_string(total) +
                           " bytes, more than " + kLimitText + " (" + std::to_string(kContainerSizeLimit) + " bytes)");
    result.inputs.push_back(file);
    spec.blocks.push_back(std::move(block));
  }
  for (std::size_t k = 0; k < spec.blocks.size(); ++k)
    if (!read_input_file(result.inputs[k + 1], kContainerSizeLimit, kLimitText, spec.blocks[k].bytes, error))
      throw manifest_error("blocks[" + std::to_string(k) + "]: " + error);
  return result;
}

}  // namespace

int run_build(const std::string& manifest_path, const std::string& out_path, std::ostream& out, std::ostream& err) {
  manifest m;
  try {
    m = parse_manifest(utf8_path(manifest_path));
  } catch (const std::exception& e) {
    err << "zr-fwpack: " << e.what() << '\n';
    return kExitFailure;
  }
  // Refused before the container is built: a device, a FIFO, a folder or one of the inputs.
  output_file file;
  if (!file.check(utf8_path(out_path), m.inputs)) {
    err << "zr-fwpack: " << file.error() << '\n';
    return kExitFailure;
  }
  const std::vector<std::uint8_t> bytes = build_container(m.spec);
  if (bytes.empty() || bytes.size() > kContainerSizeLimit) {
    err << "zr-fwpack: the container would be larger than " << kLimitText << " (" << kContainerSizeLimit << " bytes)\n";
    return kExitFailure;
  }
  if (!file.create() || !file.write(bytes.data(), bytes.size()) || !file.commit()) {
    err << "zr-fwpack: " << file.error() << '\n';
    return kExitFailure;
  }
  if (m.spec.blocks.empty())
    err << "zr-fwpack: warning: " << out_path << " has no blocks; the updater refuses such a container\n";
  out << out_path << ": " << m.spec.blocks.size() << " block" << (m.spec.blocks.size() == 1 ? "" : "s") << ", "
      << bytes.size() << " bytes\n";
  return kExitOk;
}

}  // namespace zr::fwpack
