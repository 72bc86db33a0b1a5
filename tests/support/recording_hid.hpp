// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A HID backend that passes every call to another one (usually the emulated bus) and keeps
// what the host did: the bytes it wrote and sent as output reports, the reads and their
// timeouts, the opens and input-report requests. It can also make chosen calls fail, for the
// failures a device model cannot produce (an open refused by the system, a failed request).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/hid_backend.hpp"

namespace zr::testing_support {

class recording_hid final : public hid_backend {
 public:
  explicit recording_hid(hid_backend& inner) : inner_(inner) {}

  // What the host did, in call order per kind.
  std::vector<std::vector<std::uint8_t>> writes;          // long and short commands
  std::vector<std::vector<std::uint8_t>> output_reports;  // command reports
  std::vector<int> read_timeouts;                         // one per read
  std::vector<std::size_t> read_lengths;                  // one per read
  int opens = 0;
  int input_requests = 0;

  // Faults the host sees.
  int fail_open_number = 0;      // the open call that makes `opens` this number fails
  int input_request_errors = 0;  // the next n input-report requests fail with kHidError
  // Runs after each open that the inner backend granted: a device event tied to the host's step.
  std::function<void(const std::string& path)> after_open;

  int reads() const { return static_cast<int>(read_timeouts.size()); }
  void clear() {
    writes.clear();
    output_reports.clear();
    read_timeouts.clear();
    read_lengths.clear();
    input_requests = 0;
  }

  std::vector<hid_interface_info> enumerate(std::uint16_t v, std::uint16_t p) override {
    return inner_.enumerate(v, p);
  }
  hid_handle open(const std::string& path) override {
    if (++opens == fail_open_number) return nullptr;
    hid_handle h = inner_.open(path);
    if (h && after_open) after_open(path);
    return h;
  }
  void close(hid_handle h) override { inner_.close(h); }
  int write(hid_handle h, const std::uint8_t* d, std::size_t n) override {
    writes.emplace_back(d, d + n);
    return inner_.write(h, d, n);
  }
  int read(hid_handle h, std::uint8_t* b, std::size_t n, int timeout_ms) override {
    read_timeouts.push_back(timeout_ms);
    read_lengths.push_back(n);
    return inner_.read(h, b, n, timeout_ms);
  }
  int set_output_report(hid_handle h, const std::uint8_t* d, std::size_t n) override {
    output_reports.emplace_back(d, d + n);
    return inner_.set_output_report(h, d, n);
  }
  int get_input_report(hid_handle h, std::uint8_t* b, std::size_t n) override {
    ++input_requests;
    if (input_request_errors > 0) {
      --input_request_errors;
      return kHidError;
    }
    return inner_.get_input_report(h, b, n);
  }
  void flush_input(hid_handle h) override { inner_.flush_input(h); }

 private:
  hid_backend& inner_;
};

}  // namespace zr::testing_support
