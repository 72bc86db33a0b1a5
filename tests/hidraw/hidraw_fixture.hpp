// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A test on emulated hidraw nodes through the real hidapi backend, on the testbed's clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/link.hpp"
#include "hidraw_testbed.hpp"
#include "platform/hid_backend.hpp"
#include "platform/linux/hidapi_backend.hpp"
#include "platform/log.hpp"
#include "support/fixture.hpp"

namespace zr::testing {

class hidraw_test : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, though the members below are already
  // built by then.
  void SetUp() override { ASSERT_TRUE(hidraw_testbed::available()) << "run under umockdev-wrapper"; }

  template <class Model>
  std::shared_ptr<Model> model(std::uint16_t product_id, std::uint16_t vendor_id = kVendorId) {
    return std::make_shared<Model>(vendor_id, product_id);
  }
  // Virtual time, so exact comparisons hold: 100 silent polls of 7 ms after a 5 ms wait give 705.
  std::int64_t elapsed_ms() { return bed.clock().now_ms() - start_ms_; }

  // Declared first because the clock guard and the start time use its clock; reverse destruction
  // then ends it last.
  hidraw_testbed bed;
  scoped_clock clock_guard{bed.clock()};
  hidapi_backend hidraw;
  scoped_hid_backend hid_guard{hidraw};
  capture_log_sink log;
  scoped_log_sink log_guard{log};
  // Kept apart from log so tests can count the once-per-handle fallback notices.
  capture_log_sink debug;
  scoped_debug_sink debug_guard{debug};

 private:
  std::int64_t start_ms_ = bed.clock().now_ms();
};

}  // namespace zr::testing
