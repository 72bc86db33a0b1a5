// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A test of the real Windows HID backend on the fake HID class, on virtual time. Every test
// ends with each handle, set and preparsed data released and nothing asked that Windows would
// refuse or never answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/link.hpp"
#include "fake_hid_system.hpp"
#include "platform/clock.hpp"
#include "platform/hid_backend.hpp"
#include "platform/log.hpp"
#include "platform/windows/hid_windows.hpp"
#include "support/fixture.hpp"

namespace zr::testing {

class windows_hid_test : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(hid.protocol_errors(), std::vector<std::string>{});
    EXPECT_EQ(hid.open_objects(), 0);
  }

  template <class Model>
  std::shared_ptr<Model> model(std::uint16_t product_id, std::uint16_t vendor_id = kVendorId) {
    return std::make_shared<Model>(vendor_id, product_id);
  }
  std::int64_t elapsed_ms() { return clock.now_ms() - start_ms_; }

  virtual_clock clock;
  scoped_clock clock_guard{clock};
  fake_hid_system hid;
  windows_hid_backend backend{hid.api()};
  scoped_hid_backend hid_guard{backend};
  capture_log_sink log;
  scoped_log_sink log_guard{log};

 private:
  std::int64_t start_ms_ = clock.now_ms();
};

}  // namespace zr::testing
