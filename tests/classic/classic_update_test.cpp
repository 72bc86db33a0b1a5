// SPDX-License-Identifier: GPL-3.0-or-later
// The classic two-image procedure, its four members, against the emulated classic headset.
#include <gtest/gtest.h>

#include <optional>

#include "device/result_codes.hpp"
#include "families/classic/classic_update.hpp"
#include "families/classic/model/classic_headset.hpp"
#include "support/fixture.hpp"

namespace zr::testing {
namespace {

using emu::classic_headset;

// Runs the members of the two-image update against an emulated headset and compares their result
// codes, prompts, log text and elapsed time. headset() plugs the device, the test sets faults and
// button state on it, and only then is the member called with a container read from memory.
// kMembers drives the runs that succeed, kPromptFailures those that stop after a prompt was shown,
// and the plain tests take one condition at a time.
constexpr std::optional<prompt_button> kNone;
constexpr std::optional<prompt_button> kMinus{prompt_button::minus};
constexpr std::optional<prompt_button> kPhone{prompt_button::phone};

// One successful run and what it must leave behind. A member appears with several product IDs
// because the product, not the function alone, decides whether the button is queried and whether a
// prompt is shown.
struct member_case {
  const char* name;
  update_fn update;
  std::uint16_t pid;
  bool button_check;
  std::optional<prompt_button> prompt;  // kNone when none is shown
  bool done_regardless;                 // hd_17 tells the prompt's end even with no prompt
  std::int64_t sleeps_ms;               // restart sleep plus the settle time after reconnecting
};

// The hd_18 rows show the three combinations: 0x5520 queries the button with a prompt, 0x5600
// without one, and 0x5424 does neither. The hd_17 sum keeps its two waits apart, 60 s and 8 s.
const member_case kMembers[] = {
    {"Hd18Prompted", update_firmware_hd18, 0x5520, true, kMinus, false, 65'000},
    {"Hd18Unprompted", update_firmware_hd18, 0x5600, true, kNone, false, 65'000},
    {"Hd18WithoutButton", update_firmware_hd18, 0x5424, false, kNone, false, 65'000},
    {"Hd17Prompted", update_firmware_hd17, 0x5530, true, kPhone, true, 60'000 + 8'000},
    {"Hd17WithoutButton", update_firmware_hd17, 0x5534, false, kNone, true, 60'000 + 8'000},
    {"Hd16Prompted", update_firmware_hd16, 0x6210, true, kMinus, false, 65'000},
    {"Hd16Unprompted", update_firmware_hd16, 0x5700, true, kNone, false, 65'000},
    {"Hd14", update_firmware_hd14, 0x5100, true, kNone, false, 5'000},
};

// A prompted run shows its prompt twice and ends it each time, which makes four records. Without a
// prompt, a member that tells the end regardless leaves two bare ends, and for the others the log
// must stay empty.
std::vector<prompt_record> expected_prompts(const member_case& c) {
  std::vector<prompt_record> m;
  if (c.prompt) {
    const prompt_record show = prompt_shown(*c.prompt);
    m = {show, kPromptEnded, show, kPromptEnded};
  } else if (c.done_regardless) {
    m = {kPromptEnded, kPromptEnded};
  }
  return m;
}

class classic_update_test : public procedure_test {
 protected:
  std::shared_ptr<classic_headset> headset(std::uint16_t pid) {
    auto h = plug<classic_headset>(pid);
    h->version = {3, 1, 0, 0, 4};
    h->version_after_update = {3, 2, 0, 0, 9};
    return h;
  }
  // The sizes give one image of several chunks and one of a single chunk. The expected log fits
  // chunks of 1019 to 1024 bytes: with 1019, four chunks are 4076 of 4100 bytes, 99% after
  // truncation, and the fifth brings 100%.
  std::vector<std::uint8_t> bt = pattern(4100, 7);
  std::vector<std::uint8_t> prompts = pattern(1019, 8);
};

class classic_members : public classic_update_test, public ::testing::WithParamInterface<member_case> {};

TEST_P(classic_members, UpdateEndToEnd) {
  const member_case& c = GetParam();
  auto h = headset(c.pid);
  h->restart_ms = 1'000;  // back before any member's sleep ends, so the sleeps show exactly
  auto container = two_image_container(c.pid, bt, prompts);
  auto source = memory_source(container);

  ASSERT_EQ(c.update(c.pid, &source), kOk);

  EXPECT_EQ(h->images().at(0), bt);
  EXPECT_EQ(h->images().at(1), prompts);
  EXPECT_EQ(h->applies(), 1);
  EXPECT_EQ(h->version.minor, 2);
  EXPECT_TRUE(h->protocol_errors().empty());
  EXPECT_EQ(h->button_queries(), c.button_check ? 1 : 0);
  EXPECT_EQ(prompt_log(), expected_prompts(c));
  EXPECT_EQ(elapsed_ms(), c.sleeps_ms);
  EXPECT_EQ(bus.open_handles(), 0);
  // The whole text is compared, backspaces included: a percentage is four characters wide, so four
  // backspaces return to its start. No dot stands before "done" because the headset is back before
  // the first poll.
  EXPECT_EQ(log_text(),
            "  Downloading...\n"
            "    Downloading BT firmware...\n"
            "      Preparing for download...done.\n      Progress:   0%"
            "\b\b\b\b 24%\b\b\b\b 49%\b\b\b\b 74%\b\b\b\b 99%\b\b\b\b100%"
            "\n      Downloading complete\n"
            "    Downloading Voice prompts...\n"
            "      Preparing for download...done.\n      Progress:   0%\b\b\b\b100%"
            "\n      Downloading complete\n"
            "  Applying firmware...done\n");
}

INSTANTIATE_TEST_SUITE_P(Members, classic_members, ::testing::ValuesIn(kMembers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(classic_update_test, DamagedContainerIsInvalid) {
  auto h = headset(0x5100);
  auto container = two_image_container(0x5100, bt, prompts);
  // One changed bit in the last block breaks its digest. That no command arrives shows the
  // container is judged before the headset is asked for anything.
  container.back() ^= 0x01;
  auto source = memory_source(container);
  EXPECT_EQ(update_firmware_hd14(0x5100, &source), kErrInvalidFirmware);
  EXPECT_EQ(h->commands_received(), 0);
}

TEST_F(classic_update_test, RefusedStartOfTheVoicePromptsStopsBeforeTheApply) {
  auto h = headset(0x5520);
  // Images count from 0, so the second one is refused. 0x5520 is a product with a button check,
  // which gives the zero queries below their meaning: the button comes after both transfers.
  h->headset_faults().refuse_start_of_image = 1;
  auto container = two_image_container(0x5520, bt, prompts);
  auto source = memory_source(container);
  EXPECT_EQ(update_firmware_hd18(0x5520, &source), kErrUnsupportedCommand);
  EXPECT_TRUE(h->has_image(0));
  EXPECT_EQ(h->applies(), 0);
  EXPECT_EQ(h->button_queries(), 0);
  EXPECT_EQ(bus.open_handles(), 0);
}

TEST_F(classic_update_test, ButtonPressedLaterIsWaitedForOncePerSecond) {
  auto h = headset(0x5100);
  h->restart_ms = 1'000;
  // Query 1 finds the button free and leads to the request on the log; the hold loop then asks at
  // queries 2, 3 and 4, sleeping 1 s between them.
  h->hold_button_from_query(4);
  auto container = two_image_container(0x5100, bt, prompts);
  auto source = memory_source(container);
  EXPECT_EQ(update_firmware_hd14(0x5100, &source), kOk);
  EXPECT_NE(log_text().find("  Press and hold the \"-\" button. OK. Please hold it until update completes\n"
                            "  Applying firmware..."),
            std::string::npos);
  EXPECT_EQ(h->button_queries(), 4);
  EXPECT_EQ(elapsed_ms(), 2'000 + 5'000);  // two sleeps between the three queries of the hold loop
}

// Whatever step fails after the prompt was shown, the prompt is hidden again.
struct prompt_failure {
  const char* name;
  update_fn update;
  std::uint16_t pid;
  std::optional<prompt_button> prompt;
  int refuse_command;   // -1: none
  int held_from_query;  // -1: never
  bool lost;            // the headset does not come back from the restart
  int expected;
  std::vector<bool> shown;  // each prompt (true) and end (false) told, in order
};

// Rows that stop at the button or at a refused apply tell one prompt and one end. A lost headset
// has already accepted the apply, so the second prompt is up and must be ended too. The refusal
// rows hold the button from query 1, so no hold loop comes before the refused command.
const prompt_failure kPromptFailures[] = {
    {"Hd18NeverPressed", update_firmware_hd18, 0x5520, kMinus, -1, -1, false, kErrExecute, {true, false}},
    {"Hd17NeverPressed", update_firmware_hd17, 0x5530, kPhone, -1, -1, false, kErrExecute, {true, false}},
    {"Hd16NeverPressed", update_firmware_hd16, 0x5610, kMinus, -1, -1, false, kErrExecute, {true, false}},
    {"Hd17ButtonQueryRefused",
     update_firmware_hd17,
     0x5530,
     kPhone,
     0x0D,
     1,
     false,
     kErrUnsupportedCommand,
     {true, false}},
    {"Hd17ApplyRefused", update_firmware_hd17, 0x5530, kPhone, 0x08, 1, false, kErrUnsupportedCommand, {true, false}},
    {"Hd18ApplyRefused", update_firmware_hd18, 0x5520, kMinus, 0x08, 1, false, kErrUnsupportedCommand, {true, false}},
    {"Hd18NeverBack",
     update_firmware_hd18,
     0x5520,
     kMinus,
     -1,
     1,
     true,
     kErrDeviceNotFound,
     {true, false, true, false}},
    {"Hd16NeverBack",
     update_firmware_hd16,
     0x5610,
     kMinus,
     -1,
     1,
     true,
     kErrDeviceNotFound,
     {true, false, true, false}},
};

class classic_prompt_failures : public classic_update_test, public ::testing::WithParamInterface<prompt_failure> {};

TEST_P(classic_prompt_failures, LeaveNoPromptShowing) {
  const prompt_failure& c = GetParam();
  auto h = headset(c.pid);
  h->hold_button_from_query(c.held_from_query);
  h->headset_faults().refuse_command = c.refuse_command;
  h->headset_faults().never_returns = c.lost;
  auto container = two_image_container(c.pid, bt, prompts);
  auto source = memory_source(container);

  EXPECT_EQ(c.update(c.pid, &source), c.expected);

  std::vector<bool> got;
  for (const auto& m : prompt_log()) got.push_back(m.shown);
  EXPECT_EQ(got, c.shown);
  EXPECT_EQ(bus.open_handles(), 0);
  EXPECT_EQ(h->applies(), c.lost ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Prompts, classic_prompt_failures, ::testing::ValuesIn(kPromptFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(classic_update_test, ButtonNeverPressedGivesUpAfter300Polls) {
  auto h = headset(0x5100);
  h->hold_button_from_query(-1);
  auto container = two_image_container(0x5100, bt, prompts);
  auto source = memory_source(container);
  EXPECT_EQ(update_firmware_hd14(0x5100, &source), kErrExecute);
  // One query before the hold loop and 300 in it. The loop sleeps between polls but not after the
  // last, hence 299 s.
  EXPECT_EQ(h->button_queries(), 301);
  EXPECT_EQ(elapsed_ms(), 299 * 1'000);
  EXPECT_EQ(log_text().find(" OK. Please hold"), std::string::npos);
}

TEST_F(classic_update_test, HeadsetThatNeverComesBackIsNotFoundAfter115Polls) {
  auto h = headset(0x5100);
  h->headset_faults().never_returns = true;
  auto container = two_image_container(0x5100, bt, prompts);
  auto source = memory_source(container);
  EXPECT_EQ(update_firmware_hd14(0x5100, &source), kErrDeviceNotFound);
  // One dot for each poll. Comparing the end of the log also rules out a 116th dot or a "done".
  // The time is the 5 s restart sleep plus 115 polls of 1 s, 120 s together.
  const std::string tail = "  Applying firmware..." + std::string(115, '.');
  EXPECT_EQ(log_text().substr(log_text().size() - tail.size()), tail);
  EXPECT_EQ(elapsed_ms(), 5'000 + 115 * 1'000);
}

TEST_F(classic_update_test, SlowRestartIsPolledUntilTheHeadsetIsBack) {
  auto h = headset(0x5100);
  // After the 5 s restart sleep, three waits of 1 s reach 8 s, too early for 8.5 s; the fourth
  // reaches 9 s, hence four dots.
  h->restart_ms = 8'500;
  auto container = two_image_container(0x5100, bt, prompts);
  auto source = memory_source(container);
  EXPECT_EQ(update_firmware_hd14(0x5100, &source), kOk);
  EXPECT_NE(log_text().find("  Applying firmware..." + std::string(4, '.') + "done\n"), std::string::npos);
}

TEST_F(classic_update_test, CablePulledInTheFirstImageIsAReadFailure) {
  auto h = headset(0x5520);
  h->headset_faults().unplug_after_chunks = 2;
  auto container = two_image_container(0x5520, bt, prompts);
  auto source = memory_source(container);
  EXPECT_EQ(update_firmware_hd18(0x5520, &source), kErrRead);
  EXPECT_FALSE(h->has_image(0));
  EXPECT_EQ(bus.open_handles(), 0);
  // Not even a bare end is told: the prompt belongs to the steps after the transfers, and this run
  // stops in the first one.
  EXPECT_TRUE(prompt_log().empty());
}

TEST_F(classic_update_test, Hd17ReportsItsVersionWithoutBuildNumber) {
  struct row {
    emu::version_bytes v;
    const char* text;
  };
  // The third byte decides whether the fourth is printed: 1 and 2 add it, 0 and 9 leave it out.
  // The fifth, 44 here, appears in no text.
  const row rows[] = {
      {{1, 2, 0, 3, 44}, "1.2"}, {{1, 2, 1, 3, 44}, "1.2.3"}, {{1, 2, 2, 3, 44}, "1.2.3"}, {{4, 0, 9, 3, 44}, "4.0"}};
  auto h = headset(0x5530);
  for (const row& r : rows) {
    h->version = r.v;
    char buf[16];
    ASSERT_EQ(read_version_hd17(0x5530, buf, sizeof buf), kOk);
    EXPECT_STREQ(buf, r.text);
  }
  // The full text would be "10.20.30". Four bytes hold three characters and the terminator, and a
  // shortened version still counts as success.
  char small[4];
  h->version = {10, 20, 1, 30, 0};
  ASSERT_EQ(read_version_hd17(0x5530, small, sizeof small), kOk);
  EXPECT_STREQ(small, "10.");
  EXPECT_EQ(read_version_hd17(0x5531, small, sizeof small), kErrDeviceNotFound);
}

}  // namespace
}  // namespace zr::testing
