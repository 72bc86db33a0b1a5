#pragma once
// The handler registry: one table per handler key. The 43 keys hd_01 .. hd_43 select 42
// tables, because hd_42 and hd_43 share one.
#include <string_view>

#include "catalogue/device_handler.hpp"

namespace zr {

inline constexpr int kHandlerKeyCount = 43;
inline constexpr int kHandlerTableCount = 42;

// Trims the key, lower-cases it and compares it in full with hd_01 .. hd_43. The table of the
// matching key, or null. The pointer is stable; the table is filled by register_handlers.
const device_handler* handler_for_key(std::string_view key);

// The key of the given order (1 .. 43), e.g. "hd_05"; empty outside that range.
std::string_view handler_key(int order);

// Fills every table, then loads the products file. Called once, when the device controller is
// created and before any device operation.
void register_handlers();

namespace registry_detail {
// Storage of the tables, indexed by key order - 1 (hd_43 uses hd_42's). Exposed only so the
// built-in product rows can point at their tables as constants.
extern device_handler tables[kHandlerTableCount];
}  // namespace registry_detail

}  // namespace zr
