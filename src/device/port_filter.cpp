// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/port_filter.hpp"

#include <algorithm>

#include "platform/log.hpp"

namespace zr {

namespace {
thread_local port_filter* t_port_filter = nullptr;
}  // namespace

bool port_in_subtree(const std::string& port, const std::string& root) {
  if (root.empty() || port.size() < root.size() || port.compare(0, root.size(), root) != 0) return false;
  if (port.size() == root.size()) return true;
  const char next = port[root.size()];
  return next == '.' || next == '#';
}

void port_filter::note_seen_beside(std::uint16_t product_id, const std::string& port) {
  sighting seen{product_id, port};
  if (std::find(beside_.begin(), beside_.end(), seen) == beside_.end()) beside_.push_back(std::move(seen));
}

bool port_filter::note_found_elsewhere(std::uint16_t product_id, const std::string& found_on) {
  sighting seen{product_id, found_on};
  if (std::find(beside_.begin(), beside_.end(), seen) != beside_.end()) return false;
  if (std::find(said_.begin(), said_.end(), seen) != said_.end()) return true;
  said_.push_back(std::move(seen));
  log_printf("Product 0x%04X found on port %s, not on port %s: plug it back where it was\n", product_id,
             found_on.empty() ? "(unknown)" : found_on.c_str(), port_.c_str());
  return true;
}

port_filter* current_port_filter() { return t_port_filter; }

port_filter* set_port_filter(port_filter* filter) { return std::exchange(t_port_filter, filter); }

}  // namespace zr
