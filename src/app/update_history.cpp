// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/update_history.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/append_line.hpp"
#include "platform/environment.hpp"
#include "platform/json_text.hpp"
#include "platform/utf8_path.hpp"

namespace zr {

namespace {

constexpr std::size_t kMaxLineBytes = kHistoryLineLimit;
constexpr std::size_t kMaxListedDamagedLines = 10;

// A missing member and one of another type both give null. The pointer refers into m, so it is
// good only while m lives.
const std::string* text_member(const json_members& m, std::string_view key) {
  auto it = m.find(key);
  if (it == m.end() || it->second.type != json_scalar::kind::string) return nullptr;
  return &it->second.text;
}

const std::int64_t* integer_member(const json_members& m, std::string_view key) {
  auto it = m.find(key);
  if (it == m.end() || it->second.type != json_scalar::kind::integer) return nullptr;
  return &it->second.integer;
}

}  // namespace

json_object history_json(const history_entry& e) {
  char product[8];
  std::snprintf(product, sizeof product, "0x%04X", e.product_id);
  json_object o;
  o.add("time", e.time)
      .add("product_id", product)
      .add("name", e.name)
      .add("model", e.model)
      .add("version_before", e.version_before)
      .add("version_after", e.version_after)
      .add("source", e.source)
      .add("local_file", e.local_file)
      .add("sha256", e.sha256)
      .add("result", e.result)
      .add("meaning", e.meaning)
      .add("outcome", e.outcome.empty() ? (e.result == 0 ? kOutcomeUpdated : kOutcomeFailed) : e.outcome)
      .add("duration_ms", e.duration_ms)
      .add("demo", e.demo);
  // Only an attempt that left something undone has one; older lines have none.
  if (!e.warning.empty()) o.add("warning", e.warning);
  return o;
}

std::string history_line(const history_entry& e) { return history_json(e).str(); }

std::optional<history_entry> parse_history_line(std::string_view line) {
  auto m = parse_flat_json_object(line, kMaxLineBytes);
  if (!m) return std::nullopt;
  history_entry e;
  const std::string* time = text_member(*m, "time");
  const std::string* product = text_member(*m, "product_id");
  const std::int64_t* result = integer_member(*m, "result");
  if (!time || !product || !result) return std::nullopt;
  if (product->size() != 6 || product->compare(0, 2, "0x") != 0) return std::nullopt;
  // Four hex digits exactly: strtoul would also take a space, a sign or a second "0x".
  unsigned id = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    const char c = (*product)[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    id = id * 16 + static_cast<unsigned>(digit);
  }
  if (*result < INT32_MIN || *result > INT32_MAX) return std::nullopt;
  e.time = *time;
  e.product_id = static_cast<std::uint16_t>(id);
  e.result = static_cast<int>(*result);
  for (auto [key, field] :
       {std::pair{"name", &e.name}, std::pair{"model", &e.model}, std::pair{"version_before", &e.version_before},
        std::pair{"version_after", &e.version_after}, std::pair{"source", &e.source}, std::pair{"sha256", &e.sha256},
        std::pair{"meaning", &e.meaning}, std::pair{"outcome", &e.outcome}, std::pair{"warning", &e.warning}})
    if (const std::string* v = text_member(*m, key)) *field = *v;
  for (auto [key, field] : {std::pair{"local_file", &e.local_file}, std::pair{"demo", &e.demo}})
    if (auto it = m->find(key); it != m->end() && it->second.type == json_scalar::kind::boolean)
      *field = it->second.boolean;
  if (const std::int64_t* d = integer_member(*m, "duration_ms")) e.duration_ms = *d;
  if (e.outcome.empty()) e.outcome = e.result == 0 ? kOutcomeUpdated : kOutcomeFailed;
  return e;
}

namespace {

#ifdef _WIN32
constexpr const char* kNoHistoryPlace = "no place for the update history (neither LOCALAPPDATA nor USERPROFILE is set)";
#else
constexpr const char* kNoHistoryPlace = "no place for the update history (neither XDG_STATE_HOME nor HOME is set)";
#endif

}  // namespace

std::filesystem::path default_history_path() {
#ifdef _WIN32
  // The user's local application data, as the system names it; a relative value is ignored,
  // as the base directory rules ignore one, and the profile's own folder stands in for it.
  auto absolute_folder = [](const char* variable) -> std::optional<std::filesystem::path> {
    const std::optional<std::string> value = environment_variable(variable);
    if (!value || value->empty()) return std::nullopt;
    std::filesystem::path folder = utf8_path(*value);
    // A share (two separators, the server, its share) is absolute too, which is_absolute() denies.
    const bool share = value->size() > 2 && (value->compare(0, 2, "\\\\") == 0 || value->compare(0, 2, "//") == 0);
    if (!folder.is_absolute() && !share) return std::nullopt;
    return folder;
  };
  std::filesystem::path base;
  if (auto local = absolute_folder("LOCALAPPDATA")) {
    base = *local;
  } else if (auto profile = absolute_folder("USERPROFILE")) {
    base = *profile / "AppData" / "Local";
  } else {
    return {};
  }
  return base / "zr-updater" / "history.jsonl";
#else
  std::filesystem::path base;
  // XDG base directory rules ignore a relative XDG_STATE_HOME.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = std::filesystem::path(home) / ".local" / "state";
  } else {
    return {};
  }
  return base / "zr-updater" / "history.jsonl";
#endif
}

bool append_history(const std::filesystem::path& path, const history_entry& e, std::string& error) {
  if (path.empty()) {
    error = kNoHistoryPlace;
    return false;
  }
  return append_line(path, history_line(e), error);
}

history_contents read_history(const std::filesystem::path& path, std::size_t limit) {
  history_contents out;
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return out;
  // A FIFO or a device would block the reader or never end; it cannot be read from its end.
  const bool regular = std::filesystem::is_regular_file(path, ec);
  const std::uintmax_t size = regular ? std::filesystem::file_size(path, ec) : 0;
  std::ifstream in;
  if (regular && !ec) in.open(path, std::ios::binary);
  if (!in) {
    out.error = "cannot read " + utf8_text(path);
    return out;
  }

  // The line being put together from its end: only up to the bound, so a damaged file without
  // line ends cannot make the reader hold all of it.
  std::string line;
  bool overlong = false;
  bool ended_by_newline = false;  // false only for what follows the file's last newline
  std::size_t from_end = 0;       // lines judged, the last one 1
  std::vector<std::size_t> damaged_from_end;
  auto add_piece = [&](const char* data, std::size_t n) {
    if (overlong || n == 0) return;
    if (line.size() + n > kHistoryLineLimit) {
      overlong = true;
      line.clear();
      return;
    }
    line.insert(0, data, n);
  };
  // Judges the line put together; false once the limit's entries are in.
  auto judge = [&]() {
    const bool empty = line.empty() && !overlong;
    const bool is_line = ended_by_newline || !empty;
    ended_by_newline = true;
    if (!is_line) return true;
    ++from_end;
    if (!empty) {
      if (auto e = overlong ? std::nullopt : parse_history_line(line)) {
        out.entries.push_back(std::move(*e));
      } else {
        ++out.damaged;
        // Read from the end, the last ones named are the first in the file.
        if (damaged_from_end.size() == kMaxListedDamagedLines) damaged_from_end.erase(damaged_from_end.begin());
        damaged_from_end.push_back(from_end);
      }
    }
    line.clear();
    overlong = false;
    return limit == 0 || out.entries.size() < limit;
  };

  constexpr std::size_t kBlockBytes = 64 * 1024;
  std::vector<char> block(kBlockBytes);
  std::uintmax_t pos = size;
  bool stopped = false;
  while (pos > 0 && !stopped) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(kBlockBytes, pos));
    pos -= n;
    in.seekg(static_cast<std::streamoff>(pos));
    if (!in.read(block.data(), static_cast<std::streamsize>(n))) {
      out.error = "cannot read " + utf8_text(path);
      return out;
    }
    std::size_t piece_end = n;
    for (std::size_t i = n; i-- > 0;) {
      if (block[i] != '\n') continue;
      add_piece(block.data() + i + 1, piece_end - i - 1);
      if (!judge()) {
        stopped = true;
        break;
      }
      piece_end = i;
    }
    if (!stopped) add_piece(block.data(), piece_end);
  }
  if (!stopped) {
    judge();  // the file's first line
    // Every line was read: they are named by their numbers from the start.
    for (std::size_t k : damaged_from_end) out.damaged_lines.push_back(from_end - k + 1);
  } else {
    out.damaged_lines = damaged_from_end;
    out.counted_from_end = true;
  }
  std::sort(out.damaged_lines.begin(), out.damaged_lines.end());
  if (out.counted_from_end) std::reverse(out.damaged_lines.begin(), out.damaged_lines.end());
  return out;
}

std::string history_time_now() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  // Cutting to whole days leaves the time since midnight UTC in now - day: 1865 seconds print as
  // 00:31:05.
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss clock{now - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return buf;
}

}  // namespace zr
