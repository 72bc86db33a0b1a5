// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A record of a run's HID traffic: a decorator over the installed backend writes every call as
// one JSON line (time on the process clock, the call, its handle or path, direction, report
// bytes in hex, result), flushed line by line so a crash keeps what came before it.
//
// First line: {"zr_hid_record":1,"program":...,"command":...,"clock":"real"|"virtual",
// "product":...,"firmware":...,"sha256":...,"demo_firmware_bytes":N,"demo_prompt_bytes":N}.
// Then one line per call, e.g.
//   {"t":1000,"ms":0,"call":"write","handle":1,"dir":"out","len":1023,"hex":"0105","result":1023}
// "t" is when the call began, "ms" how long it took. Report bytes drop their trailing zeros
// ("len" and "result" give the sizes). Handles are numbered by their open, from 1; a failed
// open's result is 0. Notes mark where the update procedure begins and ends:
//   {"t":...,"call":"note","event":"update","product":12576}
//   {"t":...,"call":"note","event":"update_end","product":12576,"result":0}
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/hid_backend.hpp"

namespace zr {

inline constexpr int kHidRecordFormat = 1;

struct hid_record_header {
  std::string program;  // "zr-updater-cli 1.4.0"
  std::string command;  // what was run: "update", "info", "gui"
  std::string clock;    // "real", or "virtual" (waits then compare exactly)
  // How far a replay's wait may stray from a recorded one on a real clock; 0: the default. A
  // demo on a clock N times faster sees the machine's jitter N times larger.
  std::int64_t wait_tolerance_ms = 0;
  std::string product;                  // the demo product, or empty for a real headset
  std::string firmware;                 // the firmware file as given, or "server"
  std::string sha256;                   // of the container, where known
  std::size_t demo_firmware_bytes = 0;  // the demo's image sizes, 0 when not a demo
  std::size_t demo_prompt_bytes = 0;
};

// Opens (replaces) path for a record. Null with a message when it cannot be written; a
// directory, FIFO or device is refused without being opened.
std::shared_ptr<std::FILE> open_record_file(const std::string& path, std::string& error);

class hid_recorder final : public hid_backend {
 public:
  // Writes the header at once.
  hid_recorder(hid_backend& inner, std::shared_ptr<std::FILE> out, const hid_record_header& header);

  std::vector<hid_interface_info> enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override;
  hid_handle open(const std::string& path) override;
  void close(hid_handle h) override;
  int write(hid_handle h, const std::uint8_t* data, std::size_t len) override;
  int read(hid_handle h, std::uint8_t* buf, std::size_t len, int timeout_ms) override;
  int set_output_report(hid_handle h, const std::uint8_t* data, std::size_t len) override;
  int get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) override;
  void flush_input(hid_handle h) override;

  void note(const std::string& event, std::uint16_t product, std::optional<int> result);
  // False once a line could not be written (a full disk): the record is incomplete.
  bool complete() const;

 private:
  int number_of(hid_handle h);
  void write_line(const std::string& line);

  hid_backend& inner_;
  std::shared_ptr<std::FILE> out_;
  mutable std::mutex lock_;
  std::map<hid_handle, int> handles_;
  int next_handle_ = 1;
  bool complete_ = true;
};

// Marks a point of the run in the record when a recorder is the installed backend.
void note_hid_record(const std::string& event, std::uint16_t product, std::optional<int> result = std::nullopt);

// Lower-case hex of bytes without their trailing zeros.
std::string record_hex(const std::uint8_t* data, std::size_t n);

}  // namespace zr
