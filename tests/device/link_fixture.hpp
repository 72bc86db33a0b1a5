// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The link under test talks to an emulated bus through a recorder that keeps the host's calls
// and can make chosen calls fail, on the virtual clock, with the diagnostic lines captured.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "device/link.hpp"
#include "emulator/bus.hpp"
#include "emulator/scripted_device.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "support/recording_hid.hpp"

namespace zr::test {

using testing_support::recording_hid;

inline constexpr std::uint16_t kZr1 = 0x5410;

class LinkTest : public ::testing::Test {
 protected:
  virtual_clock clock_{0};
  scoped_clock clock_guard_{clock_};
  emu::emulated_bus bus_;
  recording_hid spy_{bus_};
  scoped_hid_backend hid_guard_{spy_};
  capture_log_sink log_;
  scoped_log_sink log_guard_{log_};

  std::shared_ptr<emu::scripted_device> plug_scripted(std::uint16_t pid = kZr1, std::string path = {},
                                                      std::vector<emu::collection> cols = {emu::collection{}}) {
    auto d = std::make_shared<emu::scripted_device>(kVendorId, pid, std::move(path), std::move(cols));
    bus_.plug(d);
    return d;
  }
};

}  // namespace zr::test
