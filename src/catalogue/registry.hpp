// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The handler registry: every family's descriptor, and through them the table of each handler
// key. The 43 keys hd_01 .. hd_43 select 42 tables, because hd_42 and hd_43 share one.
#include <cstdint>
#include <span>
#include <string_view>

#include "families/family.hpp"
#include "procedures/container_check.hpp"
#include "procedures/device_handler.hpp"

namespace zr {

inline constexpr int kHandlerKeyCount = 43;
inline constexpr int kHandlerTableCount = 42;

// Every family, the built-in products' families first.
std::span<const family* const> all_families();

// Trims the key, lower-cases it and compares it in full with hd_01 .. hd_43. The member (with
// its table, constant for the program's life) and its family, or null.
const family_member* member_for_key(std::string_view key);
const family* family_of_key(std::string_view key);

// The table of the key's member, or null.
const device_handler* handler_for_key(std::string_view key);

// The key of the given order (1 .. 43), e.g. "hd_05"; empty outside that range.
std::string_view handler_key(int order);

// What the update of the key asks of a container; a key without an update procedure, or an
// unknown one, gives has_procedure false.
container_needs container_needs_for_key(std::string_view handler_key);

// check_container_for with the key's needs: the code is the one its update would return.
container_finding check_container_for(const firmware_source& source, std::uint16_t product_id,
                                      std::string_view handler_key);

// The tables are fixed at compile time; this loads the products file. Called once, when the
// device controller is created and before any device operation.
void register_handlers();

}  // namespace zr
