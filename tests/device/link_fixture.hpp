#pragma once
// The link under test talks to an emulated bus through a spy that counts the host's calls
// and can make chosen calls fail, on the virtual clock, with the diagnostic lines captured.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "device/link.hpp"
#include "emulator/bus.hpp"
#include "emulator/scripted_device.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"

namespace zr::test {

class hid_spy final : public hid_backend {
 public:
  explicit hid_spy(hid_backend& inner) : inner_(inner) {}

  int opens = 0, writes = 0, reads = 0, output_reports = 0, input_reports = 0;
  int fail_open_number = 0;          // this open call (1-based) fails
  int input_report_errors = 0;       // the first n input-report requests fail with kHidError
  std::vector<int> read_timeouts;

  std::vector<hid_interface_info> enumerate(std::uint16_t v, std::uint16_t p) override { return inner_.enumerate(v, p); }
  hid_handle open(const std::string& path) override {
    if (++opens == fail_open_number) return nullptr;
    return inner_.open(path);
  }
  void close(hid_handle h) override { inner_.close(h); }
  int write(hid_handle h, const std::uint8_t* d, std::size_t n) override {
    ++writes;
    return inner_.write(h, d, n);
  }
  int read(hid_handle h, std::uint8_t* b, std::size_t n, int t) override {
    ++reads;
    read_timeouts.push_back(t);
    return inner_.read(h, b, n, t);
  }
  int set_output_report(hid_handle h, const std::uint8_t* d, std::size_t n) override {
    ++output_reports;
    return inner_.set_output_report(h, d, n);
  }
  int get_input_report(hid_handle h, std::uint8_t* b, std::size_t n) override {
    ++input_reports;
    if (input_report_errors > 0) {
      --input_report_errors;
      return kHidError;
    }
    return inner_.get_input_report(h, b, n);
  }
  void flush_input(hid_handle h) override { inner_.flush_input(h); }

 private:
  hid_backend& inner_;
};

inline constexpr std::uint16_t kZr1 = 0x5410;

class LinkTest : public ::testing::Test {
 protected:
  virtual_clock clock_{0};
  scoped_clock clock_guard_{clock_};
  emu::emulated_bus bus_;
  hid_spy spy_{bus_};
  scoped_hid_backend hid_guard_{spy_};
  capture_log_sink log_;
  scoped_log_sink log_guard_{log_};

  std::shared_ptr<emu::scripted_device> plug_scripted(std::uint16_t pid = kZr1, std::string path = {},
                                                      std::vector<emu::collection> cols = {emu::collection{}}) {
    auto d = std::make_shared<emu::scripted_device>(kVendorId, pid, std::move(path), std::move(cols));
    bus_.plug(d);
    return d;
  }
};

}  // namespace zr::test
