// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real-time rendezvous with a worker thread (the workers' virtual time runs on its own): polls
// the condition every millisecond and gives up at the bound, so a broken worker fails the test
// instead of hanging it.
#include <chrono>
#include <thread>

namespace zr::testing_support {

template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace zr::testing_support
