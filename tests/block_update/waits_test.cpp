// The block-versioned procedures' fixed waits: each command's time limit, shown by the timeout
// line's poll count when the headset stops answering, and the time the headset is given to
// leave the bus after an apply.
#include <gtest/gtest.h>

#include <string>

#include "block_fixture.hpp"
#include "device/result_codes.hpp"

namespace zr::testing {
namespace {

constexpr std::uint16_t kPid = 0x4510;
constexpr version5 kDeviceVersion{1, 0, 2, 0, 0};

TEST_F(block_test, EachCommandWaitsItsOwnTimeLimit) {
  struct wait_case {
    const char* name;
    bool version_check;
    int answered;       // commands answered before the headset falls silent
    const char* line;   // polls of 5 ms: the command's limit
  };
  const wait_case cases[] = {
      {"version query, 500 ms", true, 0, "hid read input report timeout(100:100)\n"},
      {"start of download, 10 s", false, 0, "hid read input report timeout(2000:2000)\n"},
      {"end of download, 1 s", false, 1, "hid read input report timeout(200:200)\n"},
  };
  for (const wait_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = headset(kPid);
    h->faults().silent_after_commands = c.answered;
    log.clear();
    // An empty block: the start is followed at once by the end of the download.
    const auto container = block_container(kPid, {typed_block(0, c.version_check, kDeviceVersion, {})});
    EXPECT_EQ(update(handler_for_key("hd_36")->update_firmware, kPid, container), kErrRead);
    EXPECT_NE(log_text().find(c.line), std::string::npos) << log_text();
    bus.unplug(h.get());
  }
}

TEST_F(block_test, HeadsetIsGivenFiveSecondsToLeaveTheBusAfterAnApply) {
  struct drop_case {
    std::int64_t restart_ms;
    const char* apply_line;  // one "." for each poll that misses the headset
  };
  for (const drop_case& c : {drop_case{4'900, "  Applying firmware...done\n"},
                             drop_case{5'500, "  Applying firmware....done\n"}}) {
    SCOPED_TRACE(c.restart_ms);
    auto h = headset(kPid);
    h->apply_restart_ms = c.restart_ms;
    log.clear();
    const auto container = block_container(kPid, {typed_block(0, false, kDeviceVersion, pattern(10, 1))});
    EXPECT_EQ(update(handler_for_key("hd_36")->update_firmware, kPid, container), kOk);
    EXPECT_NE(log_text().find(c.apply_line), std::string::npos) << log_text();
    bus.unplug(h.get());
  }
}

}  // namespace
}  // namespace zr::testing
