// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The handler registry: the family table of each handler key. The 43 keys hd_01 .. hd_43
// select 42 tables, because hd_42 and hd_43 share one.
#include <string_view>

#include "procedures/device_handler.hpp"

namespace zr {

inline constexpr int kHandlerKeyCount = 43;
inline constexpr int kHandlerTableCount = 42;

// Trims the key, lower-cases it and compares it in full with hd_01 .. hd_43. The table of the
// matching key (constant, for the program's life), or null.
const device_handler* handler_for_key(std::string_view key);

// The key of the given order (1 .. 43), e.g. "hd_05"; empty outside that range.
std::string_view handler_key(int order);

// The tables are fixed at compile time; this loads the products file. Called once, when the
// device controller is created and before any device operation.
void register_handlers();

}  // namespace zr
