// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/version_list.hpp"

#include <array>
#include <optional>

#include "platform/text.hpp"

namespace zr {
namespace {

// Picks one key's lines out of a fetched version list and builds a result from them. Both parsers
// give for_each_line a callback; it cuts the text into lines, splits each at its colons and passes
// on those whose field 0 matches the key. A matching line with a non-empty field 2 names a file,
// while other matching lines can only affect the build number. The build joins the version after
// the whole list is read, so its line may come before or after the file lines.
std::string list_version(std::string_view field) {
  std::string_view v = trim_ascii_blanks(field);
  while (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  return std::string(v);
}

// Fields 0..3 of a line; a missing field is nothing, so "key:" has an empty field 1.
struct line_fields {
  // The views point into the text held by for_each_line, so they are valid only during the
  // callback; what must outlive it is copied into a std::string.
  std::array<std::optional<std::string_view>, 4> f;
  bool has(std::size_t i) const { return f[i].has_value(); }
  bool non_empty(std::size_t i) const { return f[i] && !f[i]->empty(); }
  std::string_view at(std::size_t i) const { return f[i].value_or(std::string_view{}); }
};

// "k:7" sets fields 0 and 1 and leaves 2 and 3 unset. Field 3 also ends at a colon, and whatever
// follows that colon is dropped.
line_fields split_fields(std::string_view line) {
  line_fields out;
  for (std::size_t i = 0; i < out.f.size(); ++i) {
    auto colon = line.find(':');
    out.f[i] = line.substr(0, colon);
    if (colon == std::string_view::npos) break;
    line.remove_prefix(colon + 1);
  }
  return out;
}

// Calls fn(fields) for every non-empty line of the display text of body (up to its first 0).
template <class Fn>
void for_each_line(std::string_view body, std::string_view key, Fn fn) {
  if (auto nul = body.find('\0'); nul != std::string_view::npos) body = body.substr(0, nul);
  const std::string text = to_display_text(body);
  std::string_view rest = text;
  while (!rest.empty()) {
    // A CR LF pair yields an empty line between its two characters, which the empty check below
    // skips.
    auto end = rest.find_first_of("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.empty()) continue;
    line_fields fields = split_fields(line);
    if (!equals_ignoring_ascii_case(trim_ascii_blanks(fields.at(0)), key)) continue;
    fn(fields);
  }
}

std::string_view as_chars(const std::vector<std::uint8_t>& body) {
  return {reinterpret_cast<const char*>(body.data()), body.size()};
}

}  // namespace

firmware_list_result parse_firmware_list(std::string_view body, std::string_view product_name) {
  firmware_list_result result;
  std::vector<firmware_list_entry> lines;
  std::string build;
  for_each_line(body, product_name, [&](const line_fields& f) {
    if (f.non_empty(2)) {
      firmware_list_entry e;
      e.version = list_version(f.at(1));
      if (f.non_empty(3)) {
        e.language = std::string(f.at(2));
        e.file = std::string(f.at(3));
      } else {
        e.language = "Unified";
        e.file = std::string(f.at(2));
      }
      lines.push_back(std::move(e));
    } else {
      // The last such line wins, and one without a value clears an earlier build.
      build = std::string(trim_ascii_blanks(f.at(1)));
    }
  });
  if (lines.empty()) return result;

  result.found = true;
  for (auto& e : lines) {
    // With build "7", version "1.2" becomes "1.2.7".
    if (!build.empty()) e.version += "." + build;
    if (e.file != lines.front().file) result.files_differ = true;
  }
  result.version = lines.front().version;
  result.file = lines.front().file;
  result.entries = std::move(lines);
  return result;
}

firmware_list_result parse_firmware_list(const std::vector<std::uint8_t>& body, std::string_view product_name) {
  return parse_firmware_list(as_chars(body), product_name);
}

updater_list_result parse_updater_list(std::string_view body, std::string_view key) {
  updater_list_result result;
  std::string version;
  std::string build;
  for_each_line(body, key, [&](const line_fields& f) {
    if (f.non_empty(2)) {
      // Each file line overwrites the one before, so the last one decides, unlike the firmware
      // list, where the first does.
      version = list_version(f.at(1));
      result.file = std::string(f.at(2));
      result.found = true;
    } else if (f.has(1)) {
      build = std::string(trim_ascii_blanks(f.at(1)));
    }
  });
  if (result.found) result.version = version + "." + (build.empty() ? std::string("0") : build);
  return result;
}

updater_list_result parse_updater_list(const std::vector<std::uint8_t>& body, std::string_view key) {
  return parse_updater_list(as_chars(body), key);
}

}  // namespace zr
