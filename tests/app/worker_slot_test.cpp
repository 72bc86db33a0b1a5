// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/worker_slot.hpp"

namespace zr::app {
namespace {

TEST(WorkerSlot, HoldsTheThreadBeforeItsBodyRunsAndKeepsOneThatDoesNotEnd) {
  worker_slot slot;
  std::atomic<bool> release{false};
  std::atomic<bool> saw_slot_full{false};
  ASSERT_TRUE(slot.start([&] {
    saw_slot_full = slot.occupied();
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  EXPECT_FALSE(slot.join_for(0));
  EXPECT_FALSE(slot.join_for(10));  // still running: the slot keeps it
  EXPECT_TRUE(slot.occupied());
  EXPECT_FALSE(slot.start([] {}));  // one thread per slot
  release = true;
  EXPECT_TRUE(slot.join_for(5000));
  EXPECT_FALSE(slot.occupied());
  EXPECT_TRUE(saw_slot_full.load());
  EXPECT_TRUE(slot.join_for(0));  // an empty slot is joined at once
}

TEST(WorkerSlot, ThrowingBodyStillSignalsItsEndAndDestructionWaits) {
  std::atomic<bool> finished{false};
  {
    worker_slot slot;
    ASSERT_TRUE(slot.start([] { throw 42; }));
    EXPECT_TRUE(slot.join_for(5000));
    ASSERT_TRUE(slot.start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished = true;
    }));
  }  // the destructor joins without a limit instead of destroying a joinable thread
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace zr::app
