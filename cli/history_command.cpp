// SPDX-License-Identifier: GPL-3.0-or-later
// `history`: the update attempts recorded by both front ends, newest first.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/update_history.hpp"
#include "cli/commands.hpp"
#include "cli/terminal_output.hpp"
#include "device/result_codes.hpp"
#include "platform/text.hpp"
#include "platform/utf8_path.hpp"

namespace zr::cli {

namespace {

// Prints the recorded update attempts as an aligned text table or as JSON lines. The registration
// at the end binds the flags to one options object, and the parser's callback passes that object
// to the printing function, whose return value becomes the exit code. A missing location or a read
// error ends the command with a failure. Damaged lines only cause warnings, which come before the
// entries. Without --limit the reader is given a limit of 0.
struct history_options {
  bool json = false;
  std::size_t limit = 0;
};

// Pads to four upper-case hex digits, so 0x52 gives "0x0052". A 16-bit id needs six characters and
// the terminating null, which fits the eight bytes.
std::string product_text(std::uint16_t id) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", id);
  return buf;
}

// Cuts off fractions of a second and shows a negative duration as "0s". 59999 ms gives "59s", and
// 125000 ms is 125 s, hence "2m 05s". Hours are not split off: 3600000 ms reads "60m 00s".
std::string duration_text(std::int64_t ms) {
  const std::int64_t s = (ms < 0 ? 0 : ms) / 1000;
  char buf[32];
  if (s >= 60)
    std::snprintf(buf, sizeof buf, "%lldm %02llds", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%llds", static_cast<long long>(s));
  return buf;
}

std::string or_dash(const std::string& s) { return s.empty() ? "-" : s; }

// An interrupted attempt's meaning says what it is ("interrupted while ..."); its code alone
// would read as a result of its own.
std::string result_text(const history_entry& e) {
  // Tested before the warning, so an interrupted entry that also has one shows only its meaning
  // here; print_table still prints the warning below the table.
  if (e.outcome == kOutcomeInterrupted) return e.meaning;
  // A finished update that left a part behind is no plain OK: its sentence follows the table.
  if (!e.warning.empty()) return std::to_string(e.result) + " " + e.meaning + ", with a warning";
  return std::to_string(e.result) + " " + e.meaning;
}

// Turns every cell into text first, because a column's width is known only once all its cells are
// measured. The widths are sized from the header and indexed by cell number, so a row must not
// have more cells than the header: a new column needs both.
void print_table(const std::vector<history_entry>& entries) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"TIME (UTC)", "PRODUCT", "NAME", "MODEL", "BEFORE", "AFTER", "RESULT", "TOOK", "FIRMWARE"});
  for (const history_entry& e : entries) {
    rows.push_back({e.time, product_text(e.product_id), or_dash(e.name), or_dash(e.model) + (e.demo ? " (demo)" : ""),
                    or_dash(e.version_before), or_dash(e.version_after), result_text(e), duration_text(e.duration_ms),
                    (e.local_file ? "file " : "server ") + or_dash(e.source)});
  }
  // Columns, not bytes: a name may be UTF-8.
  std::vector<std::size_t> width(rows.front().size(), 0);
  for (const auto& r : rows)
    for (std::size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], display_width(r[c]));
  for (const auto& r : rows) {
    std::string line;
    for (std::size_t c = 0; c < r.size(); ++c) {
      line += r[c];
      // A cell 5 columns wide in a column of width 8 gets 8 - 5 + 2 = 5 spaces. The subtraction
      // cannot wrap, because the width is the maximum over the same cells. The last cell gets no
      // padding.
      if (c + 1 < r.size()) line += std::string(width[c] - display_width(r[c]) + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
  for (const history_entry& e : entries)
    if (!e.warning.empty())
      std::printf("\nWarning for %s %s at %s: %s\n", or_dash(e.name).c_str(), product_text(e.product_id).c_str(),
                  e.time.c_str(), e.warning.c_str());
}

int print_history(const history_options& o) {
  const std::filesystem::path path = default_history_path();
  terminal_output out(o.json ? output_mode::json : output_mode::plain);
  if (path.empty()) {
    out.result(kExitFailure, "no place for the update history: neither XDG_STATE_HOME nor HOME is set",
               json_object().add("outcome", "no_history_place"));
    return kExitFailure;
  }
  history_contents h = read_history(path, o.limit);
  if (!h.error.empty()) {
    out.result(kExitFailure, h.error, json_object().add("outcome", "unreadable").add("path", utf8_text(path)));
    return kExitFailure;
  }
  for (std::size_t n : h.damaged_lines)
    out.warning("line " + std::to_string(n) + (h.counted_from_end ? " from the end" : "") + " of " + utf8_text(path) +
                " is damaged and was skipped");
  // The total may exceed the number of line positions listed: 12 damaged with 10 listed gives "2
  // more damaged lines skipped".
  if (h.damaged > static_cast<int>(h.damaged_lines.size()))
    out.warning(std::to_string(h.damaged - static_cast<int>(h.damaged_lines.size())) + " more damaged lines skipped");
  if (o.json) {
    for (const history_entry& e : h.entries) out.json_event(history_json(e).add("event", "attempt"));
    out.result(kOk, std::to_string(h.entries.size()) + (h.entries.size() == 1 ? " attempt" : " attempts"),
               json_object()
                   .add("outcome", "listed")
                   .add("count", static_cast<std::int64_t>(h.entries.size()))
                   .add("damaged", h.damaged)
                   .add("path", utf8_text(path)));
    return kExitOk;
  }
  // An empty history is no failure. The JSON form above likewise reports "0 attempts" and exits
  // with success.
  if (h.entries.empty()) {
    std::printf("No update attempt is recorded in %s.\n", utf8_text(path).c_str());
    return kExitOk;
  }
  print_table(h.entries);
  return kExitOk;
}

}  // namespace

void register_history_command(CLI::App& app, int& exit_code) {
  auto options = std::make_shared<history_options>();
  CLI::App* cmd = app.add_subcommand("history", "Show the recorded update attempts, newest first");
  cmd->add_flag("--json", options->json, "JSON lines: one object per attempt, then the result");
  cmd->add_option("--limit", options->limit, "show only the newest N attempts")->check(CLI::Range(1, 1000000));
  cmd->footer(
      "Both the desktop program and this program append one line per update attempt to "
      "$XDG_STATE_HOME/zr-updater/history.jsonl (~/.local/state/zr-updater/history.jsonl when it is unset).");
  // Parsing happens after this function has returned, so the callback's shared pointer keeps the
  // options alive that the flags write into. The exit code is held by reference and must outlive
  // the parse.
  cmd->callback([options, &exit_code] { exit_code = print_history(*options); });
}

}  // namespace zr::cli
