// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a HID record back (see hid_record.hpp for the format) and a backend that answers
// from it: each call the host makes is compared with the record's next line, and the record's
// answer is given back, on a virtual clock that a call moves on by the time it took when it
// was recorded. The first departure (another call, other bytes, a wait that differs) is kept
// and every later call fails, so the procedure ends soon.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/hid_backend.hpp"
#include "platform/hid_record.hpp"

namespace zr {

// Bounds of what a reader takes from a record: a longer line, a longer report or a longer
// device list is a damaged record.
inline constexpr std::size_t kRecordLineLimit = 64 * 1024;
inline constexpr std::size_t kRecordReportLimit = 4096;
inline constexpr std::size_t kRecordDeviceLimit = 256;
// How far a wait on a real clock may stray from the recorded one when the record does not say:
// the scheduling jitter of a loaded machine.
inline constexpr std::int64_t kRealWaitToleranceMs = 50;

enum class record_call { enumerate, open, close, write, read, output_report, input_report, flush, note };

struct record_entry {
  std::size_t line = 0;
  record_call call = record_call::note;
  std::int64_t t = 0;
  std::int64_t ms = 0;
  int handle = 0;
  std::string path;                             // open
  std::uint16_t vendor_id = 0, product_id = 0;  // enumerate's arguments
  std::vector<hid_interface_info> devices;      // enumerate's answer
  std::size_t len = 0;                          // the report size asked for or written
  int timeout_ms = 0;                           // read
  int report_id = 0;                            // input_report's request
  int result = 0;                               // open: the handle number; I/O: bytes or kHid*
  std::vector<std::uint8_t> data;               // out: len bytes; in: result bytes
  std::string event;                            // note
  std::uint16_t product = 0;                    // note
  std::optional<int> note_result;               // note
};

// How a call reads in a message: "write of 1023 bytes on handle 1 (01 06 03 fb ...)".
std::string describe(const record_entry& e);

class record_reader {
 public:
  // False with a message when the file cannot be read or its first line is no record header.
  bool open(const std::string& path, std::string& error);
  const hid_record_header& header() const { return header_; }
  int format() const { return format_; }
  // The next call line, or nothing at the end (error empty) or on a damaged line (error says
  // which line and why).
  std::optional<record_entry> next(std::string& error);
  std::size_t line() const { return line_; }

 private:
  bool read_line(std::string& text, std::string& error);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
  hid_record_header header_;
  int format_ = 0;
  std::size_t line_ = 0;
};

// Parses one call line (exposed for the tests and the fuzz harness).
std::optional<record_entry> parse_record_line(const std::string& text, std::size_t line, std::string& error);

struct replay_departure {
  std::size_t line = 0;  // the record's line where the traffic departs
  std::string expected;
  std::string came;
};

class hid_replay final : public hid_backend {
 public:
  // reader stands after the line where the replay starts, made at start_ms. A wait between
  // two calls may differ from the recorded one by tolerance_ms or a quarter of the recorded
  // wait, whichever is more; tolerance 0 compares waits exactly (a record on the virtual clock).
  hid_replay(record_reader& reader, virtual_clock& clock, std::int64_t start_ms, std::int64_t tolerance_ms);

  std::vector<hid_interface_info> enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override;
  hid_handle open(const std::string& path) override;
  void close(hid_handle h) override;
  int write(hid_handle h, const std::uint8_t* data, std::size_t len) override;
  int read(hid_handle h, std::uint8_t* buf, std::size_t len, int timeout_ms) override;
  int set_output_report(hid_handle h, const std::uint8_t* data, std::size_t len) override;
  int get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) override;
  void flush_input(hid_handle h) override;

  // The line after the last matched call: a note, a call the host never made, or the end.
  // Nothing once the replay has departed or the record is damaged.
  std::optional<record_entry> pending();
  const std::optional<replay_departure>& departure() const { return departure_; }
  // Set when the record was damaged or ended while calls were still coming.
  const std::string& damage() const { return damage_; }
  std::size_t calls_matched() const { return matched_; }
  // True when the record ended with no line left.
  bool ended();

 private:
  // The record's answer to this call, or nothing when the replay has departed.
  const record_entry* take(const record_entry& came);
  bool fill_pending();
  hid_handle handle_for(int number);
  int number_of(hid_handle h);

  std::mutex lock_;
  record_reader& reader_;
  virtual_clock& clock_;
  std::int64_t recorded_end_;  // when the last matched call ended, in the record's time
  std::int64_t replayed_end_;  // and on the replay's clock
  std::int64_t tolerance_ms_;
  std::optional<record_entry> pending_;
  record_entry current_;
  bool ended_ = false;
  std::optional<replay_departure> departure_;
  std::string damage_;
  std::size_t matched_ = 0;
  std::vector<std::unique_ptr<int>> handles_;  // handle number n lives at index n - 1
};

}  // namespace zr
