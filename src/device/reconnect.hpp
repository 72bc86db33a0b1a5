// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The restart every family's update ends a step with: the restart command, the time the device
// takes to leave the bus, and the bounded wait until it can be opened again.
#include <cstdint>
#include <functional>

#include "device/exchange.hpp"
#include "device/link.hpp"

namespace zr {

// Polls up to kReconnectPolls times for the product, 1 s and a "." after each miss. The open
// handle, or an empty one at the bound.
device_handle wait_for_reconnect(std::uint16_t product_id);

// The same bounded wait for what try_open looks for (several devices at once): true as soon as
// try_open does, false after kReconnectPolls misses. try_open holds no handle when it misses.
bool wait_for_reconnect_with(const std::function<bool()>& try_open);

// Closes device, waits drop_ms while the device restarts, runs on_dropped (when given) and
// waits for the device again into device. 0, or -1 when it does not come back.
int reconnect_after_restart(device_handle& device, std::uint16_t product_id, std::int64_t drop_ms,
                            const std::function<void()>& on_dropped = {});

// Sends the restart command {0x01, code, 0...} in framing f, then reconnects as above. A
// failing command is returned, unless ignore_answer: a device may leave before it answers.
int restart_and_reconnect(device_handle& device, std::uint16_t product_id, file_framing f, std::uint8_t code,
                          std::int64_t drop_ms, bool ignore_answer = false);

}  // namespace zr
