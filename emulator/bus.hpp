// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The emulated HID bus: a hid_backend whose devices are plugged, unplugged and re-plugged at
// chosen times on the process clock. Scheduled events run lazily, before each host call, in
// time order. A handle belongs to one connection of a device: once the device is unplugged,
// every call on it fails with kHidGone, as a real disconnect does.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "emulator/device.hpp"
#include "platform/hid_backend.hpp"

namespace zr::emu {

class emulated_bus final : public hid_backend {
 public:
  emulated_bus();
  ~emulated_bus() override;

  // Plugs a device now or at a time of the process clock. The bus keeps it alive.
  void plug(const std::shared_ptr<emulated_device>& device);
  void plug_at(const std::shared_ptr<emulated_device>& device, std::int64_t at_ms);
  // Unplugs at once (open handles fail from now on) and optionally plugs it again later.
  void unplug(emulated_device* device);
  void replug_after(emulated_device* device, std::int64_t delay_ms);
  // The next time the device is plugged (a restart's return, a re-plug) it comes back on port:
  // the user put the cable into another socket meanwhile.
  void next_plug_on(emulated_device* device, std::string port);
  // Runs fn at a time of the process clock (under the bus lock, before the next host call).
  void schedule(std::int64_t at_ms, std::function<void()> fn);
  bool is_plugged(const emulated_device* device) const;
  // Unplugs every device and drops every scheduled event, so nothing comes back: each call on
  // an open handle fails with kHidGone and a read waiting for an answer returns within its
  // step. A front end ends the bus this way before it waits for workers that may use it.
  void unplug_all();

  // hid_backend
  std::vector<hid_interface_info> enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override;
  hid_handle open(const std::string& path) override;
  void close(hid_handle h) override;
  int write(hid_handle h, const std::uint8_t* data, std::size_t len) override;
  int read(hid_handle h, std::uint8_t* buf, std::size_t len, int timeout_ms) override;
  int set_output_report(hid_handle h, const std::uint8_t* data, std::size_t len) override;
  int get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) override;
  // The next input report the device has queued, as its interrupt pipe delivers it: 0 when it
  // has none (a GET_REPORT would be answered with an empty report instead).
  int take_queued_input_report(hid_handle h, std::uint8_t* buf, std::size_t len);
  void flush_input(hid_handle h) override;

  int open_handles() const;  // handles not closed yet, for leak assertions

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace zr::emu
