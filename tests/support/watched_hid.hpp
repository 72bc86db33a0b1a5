// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A HID backend over the emulated bus that shows what a device model cannot: the bare apply
// report as the host sent it, an output report the system refuses, and how many handles the
// host holds each time it opens another one (a handle kept through a restart wait shows).
#include <cstdint>
#include <vector>

#include "emulator/bus.hpp"
#include "platform/hid_backend.hpp"

namespace zr::testing {

class watched_hid final : public hid_backend {
 public:
  explicit watched_hid(emu::emulated_bus& bus) : bus_(bus) {}

  int refuse_report_code = -1;  // output reports with this byte 2 fail with kHidError
  std::vector<std::vector<std::uint8_t>> output_reports;
  std::vector<int> held_at_open;  // open handles just before each open

  std::vector<hid_interface_info> enumerate(std::uint16_t v, std::uint16_t p) override { return bus_.enumerate(v, p); }
  hid_handle open(const std::string& path) override {
    held_at_open.push_back(bus_.open_handles());
    return bus_.open(path);
  }
  void close(hid_handle h) override { bus_.close(h); }
  int write(hid_handle h, const std::uint8_t* d, std::size_t n) override { return bus_.write(h, d, n); }
  int read(hid_handle h, std::uint8_t* b, std::size_t n, int timeout_ms) override {
    return bus_.read(h, b, n, timeout_ms);
  }
  int set_output_report(hid_handle h, const std::uint8_t* d, std::size_t n) override {
    output_reports.emplace_back(d, d + n);
    if (n > 2 && d[2] == refuse_report_code) return kHidError;
    return bus_.set_output_report(h, d, n);
  }
  int get_input_report(hid_handle h, std::uint8_t* b, std::size_t n) override { return bus_.get_input_report(h, b, n); }
  void flush_input(hid_handle h) override { bus_.flush_input(h); }

 private:
  emu::emulated_bus& bus_;
};

}  // namespace zr::testing
