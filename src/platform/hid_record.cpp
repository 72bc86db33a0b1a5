// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hid_record.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/clock.hpp"
#include "platform/open_file.hpp"
#include "platform/text.hpp"
#include "platform/utf8_path.hpp"

namespace zr {

namespace {

// Wraps a HID backend and writes every call made through it as one JSON object per line, after a
// header line that describes the run. Each method takes the start time, forwards the call to the
// inner backend, then builds its line from the shared text helpers and hands it to write_line; the
// caller gets the inner result unchanged. Handles appear as small numbers from a map that open
// fills and close empties. One mutex guards the map, the file and the complete flag.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // Paths are bytes: every byte outside printable ASCII goes as \u00XX and reads back as it was.
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Leaves the object open: the caller appends its own fields and the closing brace.
std::string call_start(std::int64_t t, std::int64_t ms, const char* call) {
  return "{\"t\":" + std::to_string(t) + ",\"ms\":" + std::to_string(ms) + ",\"call\":\"" + call + "\"";
}

// `len` is the size the caller asked for and `n` the number of valid bytes in `data`; they differ
// for a short or failed read.
std::string bytes_fields(const char* dir, std::size_t len, const std::uint8_t* data, std::size_t n) {
  return std::string(",\"dir\":\"") + dir + "\",\"len\":" + std::to_string(len) + ",\"hex\":\"" + record_hex(data, n) +
         "\"";
}

}  // namespace

// Trailing zero bytes are dropped to keep padded reports short: 01 20 00 00 gives "0120", and an
// all-zero buffer gives an empty text. A reader needs the separate "len" field to restore the
// padding.
std::string record_hex(const std::uint8_t* data, std::size_t n) {
  while (n > 0 && data[n - 1] == 0) --n;
  static const char* digits = "0123456789abcdef";
  std::string text;
  text.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

std::shared_ptr<std::FILE> open_record_file(const std::string& path, std::string& error) {
  std::error_code ec;
  const auto st = std::filesystem::status(utf8_path(path), ec);
  // Checked before opening, because opening a FIFO for writing can block and a device would
  // receive the text. A path that does not exist yet passes and is created below.
  if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
    error = "cannot write the record " + path + ": it is not a regular file";
    return nullptr;
  }
  // Binary: a record's lines end in LF alone on every system.
  std::FILE* f = open_file(utf8_path(path), "wb");
  if (!f) {
    error = "cannot write the record " + path + ": " + error_text(errno);
    return nullptr;
  }
  // The deleter closes the file when the last owner lets go, so the recorder and its creator can
  // share it.
  return {f, [](std::FILE* p) { (void)std::fclose(p); }};
}

// The header goes out during construction, ahead of any call's line. The wait tolerance and the
// demo sizes are written only when set, and an empty clock name is recorded as "real".
hid_recorder::hid_recorder(hid_backend& inner, std::shared_ptr<std::FILE> out, const hid_record_header& h)
    : inner_(inner), out_(std::move(out)) {
  std::string line = "{\"zr_hid_record\":" + std::to_string(kHidRecordFormat) + ",\"program\":" + quoted(h.program) +
                     ",\"command\":" + quoted(h.command) + ",\"clock\":" + quoted(h.clock.empty() ? "real" : h.clock) +
                     (h.wait_tolerance_ms > 0 ? ",\"wait_tolerance_ms\":" + std::to_string(h.wait_tolerance_ms) : "") +
                     ",\"product\":" + quoted(h.product) + ",\"firmware\":" + quoted(h.firmware) +
                     ",\"sha256\":" + quoted(h.sha256);
  if (h.demo_firmware_bytes || h.demo_prompt_bytes)
    line += ",\"demo_firmware_bytes\":" + std::to_string(h.demo_firmware_bytes) +
            ",\"demo_prompt_bytes\":" + std::to_string(h.demo_prompt_bytes);
  write_line(line + "}");
}

bool hid_recorder::complete() const {
  std::lock_guard<std::mutex> g(lock_);
  return complete_;
}

// Takes lock_ itself, and the mutex is not recursive, so callers must have released it. Holding it
// for the whole line keeps lines from several threads apart, and the flush after each line hands
// it to the system even if the program dies later. One failed write clears complete_ for good;
// without a file nothing is written and the flag stays as it is.
void hid_recorder::write_line(const std::string& line) {
  std::lock_guard<std::mutex> g(lock_);
  if (!out_) return;
  if (std::fputs(line.c_str(), out_.get()) < 0 || std::fputc('\n', out_.get()) == EOF || std::fflush(out_.get()) != 0)
    complete_ = false;
}

// Gives 0 for a handle that is not in the map, such as the null of a failed open.
int hid_recorder::number_of(hid_handle h) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = handles_.find(h);
  return it == handles_.end() ? 0 : it->second;
}

std::vector<hid_interface_info> hid_recorder::enumerate(std::uint16_t vendor_id, std::uint16_t product_id) {
  const std::int64_t t = now_ms();
  std::vector<hid_interface_info> found = inner_.enumerate(vendor_id, product_id);
  // The duration is taken right after the inner call returns, so formatting and writing the line
  // do not count towards it.
  std::string line = call_start(t, now_ms() - t, "enumerate") + ",\"vid\":" + std::to_string(vendor_id) +
                     ",\"pid\":" + std::to_string(product_id) + ",\"devices\":[";
  for (std::size_t i = 0; i < found.size(); ++i) {
    const hid_interface_info& d = found[i];
    line += std::string(i ? "," : "") + "{\"path\":" + quoted(d.path) + ",\"vid\":" + std::to_string(d.vendor_id) +
            ",\"pid\":" + std::to_string(d.product_id) + ",\"page\":" + std::to_string(d.usage_page) +
            ",\"usage\":" + std::to_string(d.usage) + "}";
  }
  write_line(line + "]}");
  return found;
}

hid_handle hid_recorder::open(const std::string& path) {
  const std::int64_t t = now_ms();
  hid_handle h = inner_.open(path);
  int number = 0;
  // A failed open takes no number and is recorded with result 0. The lock ends with this block,
  // before write_line takes it again.
  if (h) {
    std::lock_guard<std::mutex> g(lock_);
    number = next_handle_++;
    handles_[h] = number;
  }
  write_line(call_start(t, now_ms() - t, "open") + ",\"path\":" + quoted(path) +
             ",\"result\":" + std::to_string(number) + "}");
  return h;
}

void hid_recorder::close(hid_handle h) {
  // Looked up first, since the entry is erased before the line is written.
  const int number = number_of(h);
  const std::int64_t t = now_ms();
  inner_.close(h);
  {
    std::lock_guard<std::mutex> g(lock_);
    handles_.erase(h);
  }
  write_line(call_start(t, now_ms() - t, "close") + ",\"handle\":" + std::to_string(number) + "}");
}

int hid_recorder::write(hid_handle h, const std::uint8_t* data, std::size_t len) {
  const int number = number_of(h);
  const std::int64_t t = now_ms();
  const int r = inner_.write(h, data, len);
  write_line(call_start(t, now_ms() - t, "write") + ",\"handle\":" + std::to_string(number) +
             bytes_fields("out", len, data, len) + ",\"result\":" + std::to_string(r) + "}");
  return r;
}

int hid_recorder::read(hid_handle h, std::uint8_t* buf, std::size_t len, int timeout_ms) {
  const int number = number_of(h);
  const std::int64_t t = now_ms();
  const int r = inner_.read(h, buf, len, timeout_ms);
  // An error or timeout records no bytes, and the clamp keeps the dump inside buf should the
  // backend report more than `len`.
  const std::size_t got = r > 0 ? std::min(static_cast<std::size_t>(r), len) : 0;
  write_line(call_start(t, now_ms() - t, "read") + ",\"handle\":" + std::to_string(number) + ",\"timeout\":" +
             std::to_string(timeout_ms) + bytes_fields("in", len, buf, got) + ",\"result\":" + std::to_string(r) + "}");
  return r;
}

int hid_recorder::set_output_report(hid_handle h, const std::uint8_t* data, std::size_t len) {
  const int number = number_of(h);
  const std::int64_t t = now_ms();
  const int r = inner_.set_output_report(h, data, len);
  write_line(call_start(t, now_ms() - t, "output_report") + ",\"handle\":" + std::to_string(number) +
             bytes_fields("out", len, data, len) + ",\"result\":" + std::to_string(r) + "}");
  return r;
}

int hid_recorder::get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) {
  const int number = number_of(h);
  // Saved before the call, because the backend stores the reply in the same buffer.
  const int id = len > 0 ? buf[0] : 0;
  const std::int64_t t = now_ms();
  const int r = inner_.get_input_report(h, buf, len);
  const std::size_t got = r > 0 ? std::min(static_cast<std::size_t>(r), len) : 0;
  write_line(call_start(t, now_ms() - t, "input_report") + ",\"handle\":" + std::to_string(number) + ",\"id\":" +
             std::to_string(id) + bytes_fields("in", len, buf, got) + ",\"result\":" + std::to_string(r) + "}");
  return r;
}

void hid_recorder::flush_input(hid_handle h) {
  const int number = number_of(h);
  const std::int64_t t = now_ms();
  inner_.flush_input(h);
  write_line(call_start(t, now_ms() - t, "flush") + ",\"handle\":" + std::to_string(number) + "}");
}

// A note marks an event between calls, so its duration is 0; "result" is left out when there is
// none.
void hid_recorder::note(const std::string& event, std::uint16_t product, std::optional<int> result) {
  std::string line =
      call_start(now_ms(), 0, "note") + ",\"event\":" + quoted(event) + ",\"product\":" + std::to_string(product);
  if (result) line += ",\"result\":" + std::to_string(*result);
  write_line(line + "}");
}

void note_hid_record(const std::string& event, std::uint16_t product, std::optional<int> result) {
  // Does nothing unless the installed backend is itself a recorder, so callers need not know
  // whether a record is being made.
  if (auto* recorder = dynamic_cast<hid_recorder*>(&current_hid())) recorder->note(event, product, result);
}

}  // namespace zr
