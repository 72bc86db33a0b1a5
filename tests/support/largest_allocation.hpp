// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Replaces the global operator new of the test program that includes this header (in one of
// its files only) so a test can see the largest single allocation while armed: an input that
// must be refused from its size must be refused before a buffer of the size it claims is made.
#include <atomic>
#include <cstdlib>
#include <new>

// The replacement pairs malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace testing_support {

inline std::atomic<bool> g_allocations_watched{false};
inline std::atomic<std::size_t> g_largest_allocation{0};

// The largest allocation made while f runs.
template <class F>
std::size_t largest_allocation_during(F&& f) {
  g_largest_allocation = 0;
  g_allocations_watched = true;
  f();
  g_allocations_watched = false;
  return g_largest_allocation.load();
}

}  // namespace testing_support

void* operator new(std::size_t size) {
  if (testing_support::g_allocations_watched.load(std::memory_order_relaxed)) {
    std::size_t seen = testing_support::g_largest_allocation.load(std::memory_order_relaxed);
    while (size > seen && !testing_support::g_largest_allocation.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
