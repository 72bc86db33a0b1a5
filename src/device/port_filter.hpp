// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Narrows every lookup of one thread to the headset on one USB port, so that several workers
// can update headsets of the same product at once, each finding only its own: the procedures
// keep their signatures and find their device through discovery as before. Unlike the
// process-wide services this one is per thread; a worker installs it for its run.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/service.hpp"

namespace zr {

// True when an interface on `port` belongs to the headset on `root`: the same port, or a
// device behind a hub on it (its companion module), whose port continues root's with a '.'
// (Linux's "1-2.3.1" under "1-2.3", the emulator's names) or a '#' (a Windows location path).
// An empty port is never admitted, and an empty root admits nothing: a backend that cannot
// tell where a device sits cannot tell two headsets apart.
bool port_in_subtree(const std::string& port, const std::string& root);

class port_filter {
 public:
  explicit port_filter(std::string port) : port_(std::move(port)) {}

  const std::string& port() const { return port_; }
  bool admits(const std::string& port) const { return port_in_subtree(port, port_); }

  // A lookup found the product on this filter's port and also on another: a headset of its own
  // there, which this filter's headset missing later does not make its own.
  void note_seen_beside(std::uint16_t product_id, const std::string& port);
  // A lookup found the product only off this filter's port. On a port never seen beside the
  // filter's headset it is likely that headset, plugged elsewhere: said on the diagnostic log,
  // once per product and port (a reconnect wait asks on every poll). True when said now or
  // before.
  bool note_found_elsewhere(std::uint16_t product_id, const std::string& found_on);

 private:
  using sighting = std::pair<std::uint16_t, std::string>;
  std::string port_;
  std::vector<sighting> beside_;
  std::vector<sighting> said_;
};

// The calling thread's filter; null when its lookups take every port.
port_filter* current_port_filter();
// Sets the calling thread's filter and returns the previous one; the caller keeps ownership.
port_filter* set_port_filter(port_filter* filter);

using scoped_port_filter = scoped_service<port_filter, set_port_filter>;

}  // namespace zr
