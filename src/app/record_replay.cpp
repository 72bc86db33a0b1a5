// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/record_replay.hpp"

#include <cstdio>
#include <filesystem>

#include "catalogue/catalogue.hpp"
#include "catalogue/registry.hpp"
#include "platform/clock.hpp"
#include "platform/hid_replay.hpp"
#include "platform/input_file.hpp"
#include "platform/sha256.hpp"
#include "platform/utf8_path.hpp"
#include "procedures/container.hpp"

namespace zr {

namespace {

// Pads to four upper-case hex digits, so 74 gives 0x004A.
std::string product_text(std::uint16_t pid) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", pid);
  return buf;
}

// Starts from a fresh report, so warnings and counts gathered in another one are not carried over.
replay_report unusable(std::string message) {
  replay_report r;
  r.verdict = replay_verdict::unusable;
  r.message = std::move(message);
  return r;
}

// The container the record names: a file beside the record (or as given when it was made),
// or the demo's own. Nothing, with the reason in error, when it cannot be had.
std::optional<std::vector<std::uint8_t>> recorded_container(const replay_request& q, const hid_record_header& h,
                                                            std::string& error) {
  if (!h.firmware.empty() && h.firmware != "server") {
    const std::filesystem::path named = utf8_path(h.firmware);
    std::vector<std::filesystem::path> tries;
    if (named.is_relative()) tries.push_back(utf8_path(q.record_path).parent_path() / named);
    tries.push_back(named);
    for (const auto& p : tries) {
      std::error_code ec;
      if (!std::filesystem::exists(p, ec)) continue;
      std::vector<std::uint8_t> bytes;
      if (!read_input_file(p, kContainerSizeLimit, "the 256 MiB a container may hold", bytes, error))
        return std::nullopt;
      return bytes;
    }
    error =
        "the container the record names (" + h.firmware + ") is not found beside the record; give it with --firmware";
    return std::nullopt;
  }
  if (!h.product.empty() && q.demo_container) return q.demo_container(h, error);
  error = "the record names no container file (its firmware came from the server); give it with --firmware CONTAINER";
  return std::nullopt;
}

}  // namespace

replay_report replay_record(const replay_request& q) {
  record_reader reader;
  std::string error;
  if (!reader.open(q.record_path, error)) return unusable(error);
  const hid_record_header& header = reader.header();

  // The lines before the update (detection, identity) are the front end's, not the procedure's.
  std::optional<record_entry> start;
  for (;;) {
    std::optional<record_entry> e = reader.next(error);
    if (!e) {
      if (!error.empty()) return unusable(error);
      return unusable("the record holds no update: no line marks the start of an update procedure");
    }
    if (e->call == record_call::note && e->event == "update") {
      start = std::move(e);
      break;
    }
  }

  register_handlers();
  const product_record* product = find_product(start->product);
  if (!product || !product->handler || !product->handler->update_firmware)
    return unusable("line " + std::to_string(start->line) + ": product " + product_text(start->product) +
                    " has no update procedure in this program");

  replay_report report;
  std::vector<std::uint8_t> container;
  if (!q.firmware_path.empty()) {
    if (!read_input_file(utf8_path(q.firmware_path), kContainerSizeLimit, "the 256 MiB a container may hold", container,
                         error))
      return unusable(error);
    if (!header.sha256.empty() && sha256_hex(container.data(), container.size()) != header.sha256)
      report.warnings.push_back("the container given is not the one recorded (SHA-256 " + header.sha256 + ")");
  } else {
    std::optional<std::vector<std::uint8_t>> named = recorded_container(q, header, error);
    if (!named) return unusable(error);
    container = std::move(*named);
    if (!header.sha256.empty() && sha256_hex(container.data(), container.size()) != header.sha256)
      return unusable("the container found for the record is not the one recorded (SHA-256 " + header.sha256 +
                      "); give the recorded one with --firmware");
  }

  virtual_clock clock(start->t);
  scoped_clock clock_guard(clock);
  const std::int64_t tolerance = header.clock == "virtual"  ? 0
                                 : header.wait_tolerance_ms ? header.wait_tolerance_ms
                                                            : kRealWaitToleranceMs;
  hid_replay replay(reader, clock, start->t, tolerance);
  scoped_hid_backend hid_guard(replay);
  firmware_source source;
  source.data = container.data();
  source.size = container.size();
  const int result = product->handler->update_firmware(start->product, &source);

  report.product = start->product;
  report.first_line = start->line + 1;
  report.calls = replay.calls_matched();
  report.result = result;
  const auto departed = [&](std::size_t line, std::string expected, std::string came) {
    report.verdict = replay_verdict::departed;
    report.line = line;
    report.expected = std::move(expected);
    report.came = std::move(came);
    report.message = "line " + std::to_string(line) + ": the traffic departs from the record: expected " +
                     report.expected + ", came " + report.came;
    return report;
  };
  if (const auto& d = replay.departure()) return departed(d->line, d->expected, d->came);
  if (!replay.damage().empty()) return unusable(replay.damage());
  const std::optional<record_entry> next = replay.pending();
  if (!next) {
    if (!replay.damage().empty()) return unusable(replay.damage());
    return unusable("the record ends at line " + std::to_string(reader.line()) +
                    " before the update ended (the procedure returned " + std::to_string(result) + ")");
  }
  const std::string ended = "the end of the update with result " + std::to_string(result);
  if (next->call != record_call::note || next->event != "update_end")
    return departed(next->line, describe(*next), ended);
  if (next->note_result && *next->note_result != result) return departed(next->line, describe(*next), ended);
  report.verdict = replay_verdict::matched;
  report.last_line = next->line;
  report.line = next->line;
  report.message = "the update of product " + product_text(start->product) + " (lines " +
                   std::to_string(report.first_line) + " to " + std::to_string(next->line) + ", " +
                   std::to_string(report.calls) + " calls) matched the record to its end, result " +
                   std::to_string(result);
  return report;
}

}  // namespace zr
