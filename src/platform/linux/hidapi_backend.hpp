#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid_backend.hpp"

namespace zr {

// hidapi's hidraw backend. hidapi is initialised on first use and shut down at process exit.
// hidapi enumerates and reads; output reports go to the hidraw node itself as SET_REPORT(Output)
// (HIDIOCSOUTPUT), which hidapi 0.13 has no call for.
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
  int get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) override;
  void flush_input(hid_handle h) override;

  static constexpr int kReadStepMs = 50;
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
