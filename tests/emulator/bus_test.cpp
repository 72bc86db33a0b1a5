// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "emulator/bus.hpp"
#include "emulator/scripted_device.hpp"
#include "platform/clock.hpp"

namespace zr::emu {
namespace {

constexpr std::uint16_t kVid = 0x3A5C;

class Bus : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the virtual clock is in place
  // before the bus exists and outlives it.
  virtual_clock clock_{0};
  scoped_clock clock_guard_{clock_};
  emulated_bus bus_;

  std::shared_ptr<scripted_device> make(std::uint16_t pid = 0x5410, std::string path = {}) {
    return std::make_shared<scripted_device>(kVid, pid, std::move(path));
  }
  std::vector<std::uint8_t> report_command(std::uint8_t code) {
    std::vector<std::uint8_t> r(62, 0);
    r[0] = 1;
    // Counts the bytes after this one, 62 - 2 = 60; the command code is the first of them.
    r[1] = 60;
    r[2] = code;
    return r;
  }
  std::vector<std::uint8_t> input(hid_handle h) {
    std::vector<std::uint8_t> r(62, 0);
    r[0] = 2;
    int n = bus_.get_input_report(h, r.data(), r.size());
    // Any error, a vanished device included, becomes an empty vector, so a caller that indexes the
    // result relies on the device still being there.
    if (n < 0) return {};
    return r;
  }
};

TEST_F(Bus, ScheduledPlugAndUnplugFollowTheClock) {
  auto d = make();
  bus_.plug_at(d, 2'000);
  EXPECT_TRUE(bus_.enumerate(kVid, 0).empty());
  clock_.advance(1'999);
  EXPECT_TRUE(bus_.enumerate(kVid, 0).empty());
  clock_.advance(1);
  ASSERT_EQ(bus_.enumerate(kVid, 0x5410).size(), 1u);
  EXPECT_TRUE(bus_.enumerate(kVid, 0x5411).empty());
  EXPECT_TRUE(bus_.enumerate(kVid + 1, 0).empty());

  // The time is absolute: the clock stands at 2,000 here, so the advance by 1,000 below reaches
  // 3,000 and runs the unplug.
  bus_.schedule(3'000, [&] { bus_.unplug(d.get()); });
  EXPECT_TRUE(bus_.is_plugged(d.get()));
  clock_.advance(1'000);
  EXPECT_TRUE(bus_.enumerate(kVid, 0).empty());
  EXPECT_FALSE(bus_.is_plugged(d.get()));
}

TEST_F(Bus, HandleBelongsToOneConnection) {
  auto d = make();
  bus_.plug(d);
  hid_handle old_handle = bus_.open(d->path());
  ASSERT_NE(old_handle, nullptr);
  // The device leaves at once and returns 500 ms later; until then its path cannot be opened.
  bus_.replug_after(d.get(), 500);
  std::uint8_t buf[62] = {2};
  EXPECT_EQ(bus_.get_input_report(old_handle, buf, sizeof buf), kHidGone);
  EXPECT_EQ(bus_.open(d->path()), nullptr);
  clock_.advance(500);
  EXPECT_EQ(bus_.write(old_handle, buf, sizeof buf), kHidGone);  // still gone after the re-plug
  hid_handle fresh = bus_.open(d->path());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(bus_.get_input_report(fresh, buf, sizeof buf), 62);
  EXPECT_EQ(bus_.open_handles(), 2);
  bus_.close(old_handle);
  bus_.close(fresh);
  EXPECT_EQ(bus_.open_handles(), 0);
  EXPECT_EQ(bus_.write(fresh, buf, sizeof buf), kHidError);  // a closed handle is no handle
}

// A device that leaves the bus notes whether the host still held a handle of that connection:
// a handle closed before the drop, or one left over from an earlier connection, does not count.
TEST_F(Bus, DropUnderAnOpenHandleIsNoted) {
  auto d = make();
  auto other = make(0x5411);
  bus_.plug(d);
  bus_.plug(other);

  hid_handle closed = bus_.open(d->path());
  bus_.close(closed);
  hid_handle on_other = bus_.open(other->path());
  bus_.replug_after(d.get(), 100);
  EXPECT_EQ(d->drops_while_held(), 0);  // only a handle on another device was open

  clock_.advance(100);
  hid_handle first = bus_.open(d->path());
  hid_handle second = bus_.open(d->path());
  bus_.replug_after(d.get(), 100);
  EXPECT_EQ(d->drops_while_held(), 1);  // one drop, however many handles it killed
  std::uint8_t buf[62] = {1};
  EXPECT_EQ(bus_.write(first, buf, sizeof buf), kHidGone);

  clock_.advance(100);
  bus_.unplug(d.get());
  EXPECT_EQ(d->drops_while_held(), 1);  // the dead handles belong to the connection before
  EXPECT_EQ(other->drops_while_held(), 0);

  bus_.plug(d);
  hid_handle last = bus_.open(d->path());
  bus_.unplug_all();
  EXPECT_EQ(d->drops_while_held(), 2);
  EXPECT_EQ(other->drops_while_held(), 1);
  for (hid_handle h : {on_other, first, second, last}) bus_.close(h);
}

TEST_F(Bus, SilentReadWaitsOutItsTimeoutOnTheClock) {
  auto d = make();
  bus_.plug(d);
  hid_handle h = bus_.open(d->path());
  std::uint8_t buf[67];
  // No command was sent, so nothing answers, and the read itself moves the clock through the whole
  // timeout.
  EXPECT_EQ(bus_.read(h, buf, sizeof buf, 60'000), 0);
  EXPECT_EQ(clock_.now_ms(), 60'000);

  // A device pulled during the wait ends it at that moment.
  bus_.schedule(clock_.now_ms() + 1'234, [&] { bus_.unplug(d.get()); });
  EXPECT_EQ(bus_.read(h, buf, sizeof buf, 60'000), kHidGone);
  EXPECT_EQ(clock_.now_ms(), 61'234);
  bus_.close(h);
}

TEST_F(Bus, LongAnswerLayoutAndBusyAnswers) {
  auto d = make();
  d->script({script_step::final_answer({7, 8, 9})});
  d->faults().busy_answers = 2;
  bus_.plug(d);
  hid_handle h = bus_.open(d->path());
  std::vector<std::uint8_t> cmd(1023, 0);
  cmd[0] = 1;
  cmd[1] = 0x42;
  ASSERT_EQ(bus_.write(h, cmd.data(), cmd.size()), 1023);
  std::uint8_t a[67];
  // The two busy answers carry the same data as the final one, so only the status byte tells them
  // apart.
  for (std::uint8_t status : {1, 1, 0}) {
    ASSERT_EQ(bus_.read(h, a, sizeof a, 10), 67);
    EXPECT_EQ(a[1], 0x42);
    EXPECT_EQ(a[2], status);
    EXPECT_EQ(a[3], 7);
    EXPECT_EQ(a[5], 9);
  }
  EXPECT_EQ(bus_.read(h, a, sizeof a, 10), 0);
  bus_.close(h);
}

TEST_F(Bus, StatusResponseFaultsInInputReports) {
  struct plan_case {
    const char* name;
    fault_plan plan;
    std::vector<std::vector<std::uint8_t>> reports;  // [id, n, data...] prefixes expected
  };
  fault_plan split3;
  // The seven bytes are the echoed command, a 0 and the five data bytes.
  split3.split_reports = 3;  // 7 bytes: 3 + 2 + 2
  fault_plan late;
  late.empty_reports_before = 2;
  late.report_id = 3;
  fault_plan echo;
  echo.wrong_echo = true;
  const plan_case cases[] = {
      {"split over three", split3, {{2, 3, 0x20, 0, 1}, {2, 2, 2, 3}, {2, 2, 4, 5}}},
      {"empty reports, then a wrong id", late, {{2, 0}, {2, 0}, {3, 7, 0x20, 0, 1, 2, 3, 4, 5}}},
      {"answer names another command", echo, {{2, 7, 0xA0, 0}}},
  };
  for (const plan_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = make();
    d->script({script_step::final_answer({1, 2, 3, 4, 5})});
    bus_.plug(d);
    d->faults() = c.plan;
    hid_handle h = bus_.open(d->path());
    auto cmd = report_command(0x20);
    ASSERT_EQ(bus_.set_output_report(h, cmd.data(), cmd.size()), 62);
    for (const auto& want : c.reports) {
      auto got = input(h);
      ASSERT_EQ(got.size(), 62u);
      // Only the leading bytes a row lists are compared; the echo row expects 0xA0 where 0x20 was
      // sent.
      EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
    }
    EXPECT_EQ(input(h)[1], 0);  // nothing more
    bus_.close(h);
    bus_.unplug(d.get());
  }
}

TEST_F(Bus, CommandCountFaults) {
  auto d = make();
  d->script({script_step::final_answer()});
  // Both limits count commands already taken: the first is answered, the second meets silence and
  // the third takes the device off the bus.
  d->faults().silent_after_commands = 1;
  d->faults().disconnect_after_commands = 2;
  bus_.plug(d);
  hid_handle h = bus_.open(d->path());
  auto cmd = report_command(0x20);
  bus_.set_output_report(h, cmd.data(), cmd.size());
  EXPECT_EQ(input(h)[1], 2);  // answered
  bus_.set_output_report(h, cmd.data(), cmd.size());
  EXPECT_EQ(input(h)[1], 0);  // silent
  // The write still reports all 62 bytes; the loss shows at the next read.
  EXPECT_EQ(bus_.set_output_report(h, cmd.data(), cmd.size()), 62);
  EXPECT_TRUE(input(h).empty());  // gone
  EXPECT_FALSE(bus_.is_plugged(d.get()));
  EXPECT_EQ(d->commands_received(), 3);
  EXPECT_EQ(d->received().size(), 2u);  // the third never reached the model
  bus_.close(h);
}

// A model that restarts under another product ID, through the helpers models get.
class renumbering_device final : public emulated_device {
 public:
  using emulated_device::emulated_device;

 protected:
  reply on_report_command(const std::uint8_t*, std::size_t) override {
    // The ID changes before the drop, so the device comes back 4,000 ms later as 0x5499.
    set_product_id(0x5499);
    drop_off_bus(4'000);
    return reply{};
  }
};

TEST_F(Bus, ModelRestartsAsANewConnection) {
  auto d = std::make_shared<renumbering_device>(kVid, 0x5410, "/dev/emu-r");
  bus_.plug(d);
  hid_handle h = bus_.open("/dev/emu-r");
  std::vector<std::uint8_t> cmd(62, 0);
  cmd[0] = 1;
  bus_.set_output_report(h, cmd.data(), cmd.size());
  EXPECT_TRUE(input(h).empty());
  EXPECT_TRUE(bus_.enumerate(kVid, 0).empty());
  clock_.advance(4'000);
  auto list = bus_.enumerate(kVid, 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].product_id, 0x5499);
  bus_.close(h);
}

TEST_F(Bus, ConcurrentHostsAndPlugging) {
  auto d = make(0x5410, "/dev/emu-c");
  d->script({script_step::final_answer({1})});
  bus_.plug(d);
  std::vector<std::thread> hosts;
  for (int t = 0; t < 4; ++t)
    hosts.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        (void)bus_.enumerate(kVid, 0);
        if (hid_handle h = bus_.open("/dev/emu-c")) {
          auto cmd = report_command(0x20);
          bus_.set_output_report(h, cmd.data(), cmd.size());
          (void)input(h);
          bus_.close(h);
        }
      }
    });
  // Each pass pulls the device and returns it 1 ms later while the hosts run, so their results
  // vary and go unchecked.
  for (int i = 0; i < 200; ++i) {
    bus_.replug_after(d.get(), 1);
    clock_.advance(1);
  }
  // Join before counting, since a running host may still hold a handle.
  for (auto& t : hosts) t.join();
  EXPECT_EQ(bus_.open_handles(), 0);
}

}  // namespace
}  // namespace zr::emu
