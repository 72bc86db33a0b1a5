#pragma once
#include "platform/hid_backend.hpp"

namespace zr {

// hidapi's hidraw backend. hidapi is initialised on first use and shut down at process exit.
class hidapi_backend final : public hid_backend {
 public:
  std::vector<hid_interface_info> enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override;
  hid_handle open(const std::string& path) override;
  void close(hid_handle h) override;
  int write(hid_handle h, const std::uint8_t* data, std::size_t len) override;
  int read(hid_handle h, std::uint8_t* buf, std::size_t len, int timeout_ms) override;
  int set_output_report(hid_handle h, const std::uint8_t* data, std::size_t len) override;
  int get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) override;
  void flush_input(hid_handle h) override;
};

}  // namespace zr
