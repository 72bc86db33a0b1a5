// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history of update attempts: one JSON line per attempt in
// $XDG_STATE_HOME/zr-updater/history.jsonl (on Windows %LOCALAPPDATA%\zr-updater\history.jsonl),
// appended by every front end, so a user can see afterwards what was done to a headset.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_text.hpp"

namespace zr {

// The ways an attempt ends. An interrupted one carries the procedure's result once it had
// returned (0 before that), and its meaning says where the headset was left.
inline constexpr const char* kOutcomeUpdated = "updated";
inline constexpr const char* kOutcomeFailed = "update_failed";
inline constexpr const char* kOutcomeInterrupted = "interrupted";

struct history_entry {
  std::string time;  // UTC, "2026-12-19T00:31:05Z"
  std::uint16_t product_id = 0;
  std::string name;   // the catalogue's name of the product (the version list's key)
  std::string model;  // the model text the headset or the catalogue gives
  std::string version_before;
  std::string version_after;
  std::string source;  // the server's path of the container, or the local file
  bool local_file = false;
  std::string sha256;  // of the container's bytes; empty when there were none
  int result = 0;
  std::string meaning;
  // kOutcomeUpdated, kOutcomeFailed or kOutcomeInterrupted; older lines without it are read as
  // updated for result 0 and failed otherwise.
  std::string outcome;
  // What a finished update left undone and what to do, a sentence; empty (and absent from the
  // line) when nothing was.
  std::string warning;
  std::int64_t duration_ms = 0;
  bool demo = false;  // an emulated headset of the demo, not a real one
};

// The entry's members as a JSON object, and as one line of JSON (no newline).
json_object history_json(const history_entry& e);
std::string history_line(const history_entry& e);
// Nothing for a line that is not one entry (damaged, cut short, another format).
std::optional<history_entry> parse_history_line(std::string_view line);

// $XDG_STATE_HOME/zr-updater/history.jsonl, or ~/.local/state/... when it is unset or not
// absolute; empty when neither it nor HOME gives a place.
std::filesystem::path default_history_path();

// Appends e to the file; false with a sentence in `error` when it could not.
bool append_history(const std::filesystem::path& path, const history_entry& e, std::string& error);

struct history_contents {
  std::vector<history_entry> entries;      // newest first
  int damaged = 0;                         // lines skipped among those read
  std::vector<std::size_t> damaged_lines;  // their numbers, from 1, at most the first 10 read
  bool counted_from_end = false;           // damaged_lines count from the last line (1) back
  std::string error;                       // the file exists but cannot be read
};

// The longest line the reader takes as an entry; a longer one is a damaged line.
inline constexpr std::size_t kHistoryLineLimit = 64 * 1024;

// Reads the file from its end, in blocks, so memory stays within a block and the longest line
// whatever the file's size (a missing file is an empty history). limit > 0 stops after the
// newest `limit` entries; the lines before them are not read, and damaged lines are then
// numbered from the end.
history_contents read_history(const std::filesystem::path& path, std::size_t limit = 0);

// The current UTC time in the entry's form.
std::string history_time_now();

}  // namespace zr
