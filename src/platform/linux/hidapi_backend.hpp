// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid_backend.hpp"

namespace zr {

// hidapi's hidraw backend. hidapi is initialised on first use and shut down at process exit.
// hidapi enumerates and reads; output and input reports go to the hidraw node itself as
// SET_REPORT(Output) (HIDIOCSOUTPUT, which hidapi 0.13 has no call for) and GET_REPORT(Input)
// (HIDIOCGINPUT). A kernel without them gets write() and read() instead.
class hidapi_backend final : public hid_backend {
 public:
  std::vector<hid_interface_info> enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override;
  hid_handle open(const std::string& path) override;
  void close(hid_handle h) override;
  int write(hid_handle h, const std::uint8_t* data, std::size_t len) override;
  // Waits on the process clock, in steps of at most kReadStepMs, so a virtual or scaled clock
  // governs the timeout as it does every other wait of the core.
  int read(hid_handle h, std::uint8_t* buf, std::size_t len, int timeout_ms) override;
  int set_output_report(hid_handle h, const std::uint8_t* data, std::size_t len) override;
  // GET_REPORT(Input); on a kernel without HIDIOCGINPUT, the first report with buf[0]'s ID
  // that the interrupt pipe brings within kInputReportWaitMs, else that report without data.
  int get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) override;
  void flush_input(hid_handle h) override;

  static constexpr int kReadStepMs = 50;
  // About the time the control transfer that the interrupt pipe stands in for takes, so the
  // report framing's polls keep their pace.
  static constexpr int kInputReportWaitMs = 2;
  static constexpr int kMaxDroppedReports = 64;  // hidraw's queue per reader
  static constexpr std::size_t kMaxReportSize = 4096;

 private:
  int read_input_report(hid_handle h, std::uint8_t* buf, std::size_t len);
};

// The top-level collections (usage page, usage) of a HID report descriptor, in order. Nested
// collections are not listed: a vendor collection inside another one is no channel of its own.
struct hid_usage_pair {
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
  bool operator==(const hid_usage_pair&) const = default;
};
std::vector<hid_usage_pair> top_level_collections(const std::uint8_t* descriptor, std::size_t size);

}  // namespace zr
