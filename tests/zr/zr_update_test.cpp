// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR procedure (hd_03) and its button-confirmed variant (hd_15) against the emulated ZR
// headset, on virtual time.
#include <gtest/gtest.h>

#include "device/result_codes.hpp"
#include "families/zr/model/zr_headset.hpp"
#include "families/zr/zr_update.hpp"
#include "support/fixture.hpp"

namespace zr::testing {
namespace {

using emu::zr_headset;

class zr_update_test : public procedure_test {
 protected:
  // Plugs in a headset at version 1.2 that reports 1.3 once an update has been applied, so
  // `version.minor` tells the two states apart. Whether it insists on download mode comes from the
  // same function that names the built-in products.
  std::shared_ptr<zr_headset> headset(std::uint16_t pid) {
    auto h = plug<zr_headset>(pid);
    h->needs_download_mode = is_builtin_zr_product(pid);
    h->version = {1, 2, 0, 0, 5};
    h->version_after_update = {1, 3, 0, 0, 7};
    return h;
  }

  // The two images differ in length as well as content, so swapped or mixed images cannot compare
  // equal.
  std::vector<std::uint8_t> bt = pattern(5000, 1);
  std::vector<std::uint8_t> prompts = pattern(2100, 2);
};

class zr_builtin_products : public zr_update_test, public ::testing::WithParamInterface<std::uint16_t> {};

// The full path for the products that are switched into download mode: mode switch, both images,
// apply, then the result and the new version. It checks the headset's state as well as the order
// of the log.
TEST_P(zr_builtin_products, UpdatesThroughDownloadModeAndReportsTheNewVersion) {
  const std::uint16_t pid = GetParam();
  auto h = headset(pid);
  auto container = two_image_container(pid, bt, prompts);
  auto source = memory_source(container);

  ASSERT_EQ(update_firmware_hd03(pid, &source), kOk);

  EXPECT_EQ(h->images().at(0), bt);
  EXPECT_EQ(h->images().at(1), prompts);
  EXPECT_EQ(h->current_mode(), zr_headset::mode::normal);
  EXPECT_EQ(h->version.minor, 3);
  EXPECT_EQ(h->restarts(), 2);  // the mode switch and the apply
  // The emulated headset notes commands it finds out of place, so an empty list means that the
  // whole exchange was acceptable to it.
  EXPECT_TRUE(h->protocol_errors().empty());
  EXPECT_EQ(bus.open_handles(), 0);
  EXPECT_TRUE(prompt_log().empty());  // this family shows no prompt

  const std::string log = log_text();
  const std::string order[] = {"  Changing mode to download...",   "done\n  Downloading...\n",
                               "    Downloading BT firmware...\n", "    Downloading Voice prompts...\n",
                               "  Applying firmware...",           "done\n"};
  // Each search starts where the previous line was found, so a line that is present but too early
  // does not count. The last "done" therefore has to come after the apply has begun.
  std::size_t at = 0;
  for (const auto& line : order) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line;
  }
  // The mode switch is over within the 5 s drop-off wait; the 20 s restart misses 16 polls.
  EXPECT_NE(log.find("  Changing mode to download...done\n"), std::string::npos);
  // One dot is added for each missed poll, after the three that belong to the message itself.
  EXPECT_NE(log.find("  Applying firmware..." + std::string(16, '.') + "done\n"), std::string::npos);
  // One line for each of the two images.
  EXPECT_EQ(count_of(log, "      Downloading complete\n"), 2);
}

INSTANTIATE_TEST_SUITE_P(Zr, zr_builtin_products, ::testing::Values(0x5410, 0x5412, 0x5414, 0x5418));

// Nothing is plugged into the bus, so the procedure ends before any command is sent.
TEST_F(zr_update_test, HeadsetMissingAtTheStartIsNotFound) {
  auto container = two_image_container(0x5410, bt, prompts);
  auto source = memory_source(container);
  EXPECT_EQ(update_firmware_hd03(0x5410, &source), kErrDeviceNotFound);
}

// A product outside the built-in set skips the mode switch: the button is queried once instead,
// and the single restart is that of the apply.
TEST_F(zr_update_test, OtherProductsGetTheButtonQueryAndAreWrittenInNormalMode) {
  auto h = headset(0x5420);
  auto container = two_image_container(0x5420, bt, prompts);
  auto source = memory_source(container);
  ASSERT_EQ(update_firmware_hd03(0x5420, &source), kOk);
  EXPECT_EQ(h->button_queries(), 1);
  EXPECT_EQ(h->restarts(), 1);  // only the apply
  EXPECT_EQ(h->images().at(0), bt);
}

// A headset may switch modes without answering the command. The lost answer must not be taken as a
// failure, since the headset still comes back ready for the images.
TEST_F(zr_update_test, UnansweredModeSwitchDoesNotStopTheUpdate) {
  auto h = headset(0x5410);
  h->mode_switch_unanswered = true;
  auto container = two_image_container(0x5410, bt, prompts);
  auto source = memory_source(container);
  EXPECT_EQ(update_firmware_hd03(0x5410, &source), kOk);
  EXPECT_EQ(h->images().at(0), bt);
}

TEST_F(zr_update_test, SlowModeSwitchIsPolledForOncePerSecond) {
  auto h = headset(0x5410);
  h->mode_switch_ms = 9'500;  // back 4.5 s after the 5 s wait: five misses
  auto container = two_image_container(0x5410, bt, prompts);
  auto source = memory_source(container);
  ASSERT_EQ(update_firmware_hd03(0x5410, &source), kOk);
  // The polls at 5, 6, 7, 8 and 9 s miss and the one at 10 s finds the headset. Three dots of the
  // message and five misses make the eight seen here.
  EXPECT_NE(log_text().find("  Changing mode to download........done\n"), std::string::npos) << log_text();
}

// The wait after the apply is bounded: after 115 missed polls the update ends with not found and
// leaves no handle open.
TEST_F(zr_update_test, HeadsetThatNeverComesBackGivesNotFoundAfter115Polls) {
  auto h = headset(0x5410);
  auto container = two_image_container(0x5410, bt, prompts);
  auto source = memory_source(container);
  h->headset_faults().lost_at_restart = 2;  // back from the mode switch, not from the apply

  EXPECT_EQ(update_firmware_hd03(0x5410, &source), kErrDeviceNotFound);
  const std::string log = log_text();
  EXPECT_NE(log.find("  Applying firmware..." + std::string(115, '.')), std::string::npos);
  // A longer run of dots also contains 115 of them, so this second search is what sets the upper
  // limit.
  EXPECT_EQ(log.find("  Applying firmware..." + std::string(116, '.')), std::string::npos);
  EXPECT_EQ(bus.open_handles(), 0);
}

// A result of 0 is a failure even though the transfer and the restart went well. The headset stays
// in download mode at its old version, and the second call shows that an update can start from
// that state.
TEST_F(zr_update_test, FailedResultByteIsUpdateFailureAndASecondUpdateWorks) {
  auto h = headset(0x5410);
  h->apply_result = 0;
  auto container = two_image_container(0x5410, bt, prompts);
  auto source = memory_source(container);

  EXPECT_EQ(update_firmware_hd03(0x5410, &source), kErrUpdateFailure);
  // The "done" belongs to the reconnect, which succeeded; the result is asked for after it.
  EXPECT_NE(log_text().find("done\nresult [0]\n"), std::string::npos);
  EXPECT_EQ(h->current_mode(), zr_headset::mode::download);
  EXPECT_EQ(h->version.minor, 2);

  // The same headset and source are used again, with nothing reset but the result to come.
  h->apply_result = 1;
  EXPECT_EQ(update_firmware_hd03(0x5410, &source), kOk);
  EXPECT_EQ(h->current_mode(), zr_headset::mode::normal);
  EXPECT_EQ(h->version.minor, 3);
}

// Images are counted from 0, so the BT image is already stored when the start of the voice prompts
// is refused. The one restart is the mode switch.
TEST_F(zr_update_test, RefusedStartOfTheVoicePromptsIsUnsupportedCommand) {
  auto h = headset(0x5410);
  h->headset_faults().refuse_start_of_image = 1;
  auto container = two_image_container(0x5410, bt, prompts);
  auto source = memory_source(container);
  EXPECT_EQ(update_firmware_hd03(0x5410, &source), kErrUnsupportedCommand);
  EXPECT_TRUE(h->has_image(0));
  EXPECT_EQ(h->restarts(), 1);  // no apply
  EXPECT_EQ(bus.open_handles(), 0);
}

// A refused chunk gives a different code from a refused start, and the image it belongs to is
// never completed. The apply is not reached, so the mode switch is the only restart.
TEST_F(zr_update_test, RefusedChunkIsUnspecifiedError) {
  auto h = headset(0x5410);
  h->headset_faults().refuse_chunk = 2;
  auto container = two_image_container(0x5410, bt, prompts);
  auto source = memory_source(container);
  EXPECT_EQ(update_firmware_hd03(0x5410, &source), kErrUnspecified);
  EXPECT_FALSE(h->has_image(0));
  EXPECT_EQ(h->restarts(), 1);
}

// The fault takes the headset off the bus during a transfer. The read then fails, the handle must
// still be closed, and the headset keeps its download mode while it is unplugged.
TEST_F(zr_update_test, CablePulledInAnImageLeavesDownloadModeForASecondUpdate) {
  auto h = headset(0x5410);
  h->headset_faults().unplug_after_chunks = 3;
  auto container = two_image_container(0x5410, bt, prompts);
  auto source = memory_source(container);

  EXPECT_EQ(update_firmware_hd03(0x5410, &source), kErrRead);
  EXPECT_EQ(bus.open_handles(), 0);
  EXPECT_FALSE(bus.is_plugged(h.get()));

  // Turns the fault off before the headset is plugged back in; otherwise it could strike again in
  // the second update.
  h->headset_faults().unplug_after_chunks = -1;
  bus.plug(h);
  EXPECT_EQ(h->current_mode(), zr_headset::mode::download);
  EXPECT_EQ(update_firmware_hd03(0x5410, &source), kOk);
  EXPECT_EQ(h->images().at(0), bt);
  EXPECT_EQ(h->images().at(1), prompts);
}

// When the result cannot be asked for, the error of that command is returned as it is, not the
// update failure that a result of 0 gives.
TEST_F(zr_update_test, FailingResultQueryIsReturned) {
  auto h = headset(0x5410);
  h->headset_faults().refuse_command = 0x0A;
  auto container = two_image_container(0x5410, bt, prompts);
  auto source = memory_source(container);
  EXPECT_EQ(update_firmware_hd03(0x5410, &source), kErrUnsupportedCommand);
  EXPECT_EQ(bus.open_handles(), 0);
}

TEST_F(zr_update_test, ContainerFileIsReadLikeMemory) {
  auto h = headset(0x5410);
  auto container = two_image_container(0x5410, bt, prompts);
  // Has to outlive `source`, which holds only a pointer to its characters.
  std::string path = ::testing::TempDir() + "zr_update_container.bin";
  {
    // Closed before the update starts, so that the buffered bytes are in the file when the
    // procedure opens it.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(container.data(), 1, container.size(), f);
    std::fclose(f);
  }
  firmware_source source;
  source.file_path = path.c_str();
  EXPECT_EQ(update_firmware_hd03(0x5410, &source), kOk);
  EXPECT_EQ(h->images().at(0), bt);
  std::remove(path.c_str());

  // The same source after the file is gone: the headset is still plugged in, so the missing file
  // is what ends the update.
  EXPECT_EQ(update_firmware_hd03(0x5410, &source), kErrFileNotFound);
}

// hd_15: no mode switch; a held button confirms the apply.
struct hold_case {
  const char* name;
  // Counted from 1: a button held from query 1 is seen by the very first question, while 3 lets
  // two queries go by first.
  int held_from_query;  // -1: never
  int expected;
  // Whether the log asks for the button; it does so only when the first query finds it not held.
  bool press_line;
};

class zr_button_variant : public zr_update_test, public ::testing::WithParamInterface<hold_case> {};

// The variant writes both images in normal mode, then asks for the button and applies only once it
// is held.
TEST_P(zr_button_variant, WaitsForTheHeldButtonBeforeApplying) {
  const hold_case& c = GetParam();
  auto h = headset(0x6000);
  h->hold_button_from_query(c.held_from_query);
  auto container = two_image_container(0x6000, bt, prompts);
  auto source = memory_source(container);

  EXPECT_EQ(update_firmware_hd15(0x6000, &source), c.expected);

  const std::string log = log_text();
  EXPECT_EQ(log.find("Changing mode"), std::string::npos);
  // At position 0, so nothing at all is logged before the download.
  EXPECT_EQ(log.find("  Downloading...\n"), 0u);
  EXPECT_EQ(log.find("  Press and hold the button.") != std::string::npos, c.press_line);
  // The confirmation needs both a request and a button held later. A button held from the start
  // gets neither line, and one never held gets the request alone.
  EXPECT_EQ(log.find(" OK. Please hold it until update completes\n") != std::string::npos,
            c.press_line && c.expected == kOk);
  // No confirmation means no apply, and so no restart.
  EXPECT_EQ(h->restarts(), c.expected == kOk ? 1 : 0);
  if (c.expected == kOk) {
    EXPECT_EQ(h->images().at(1), prompts);
  }
  EXPECT_TRUE(prompt_log().empty());
  EXPECT_EQ(bus.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hd15, zr_button_variant,
                         ::testing::Values(hold_case{"AlreadyHeld", 1, kOk, false},
                                           hold_case{"PressedAtThirdQuery", 3, kOk, true},
                                           hold_case{"NeverPressed", -1, kErrExecute, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit is on polls, so it is checked through the headset's own count of the queries it
// received.
TEST_F(zr_update_test, ButtonNeverPressedGivesUpAfter300Polls) {
  auto h = headset(0x6000);
  h->hold_button_from_query(-1);
  auto container = two_image_container(0x6000, bt, prompts);
  auto source = memory_source(container);
  EXPECT_EQ(update_firmware_hd15(0x6000, &source), kErrExecute);
  EXPECT_EQ(h->button_queries(), 301);  // the first query and 300 polls of the hold loop
}

// Unlike the button wait, this one starts after a confirmed apply: the headset restarts and stays
// away.
TEST_F(zr_update_test, ButtonVariantHeadsetThatNeverComesBackIsBounded) {
  auto h = headset(0x6000);
  h->headset_faults().never_returns = true;
  auto container = two_image_container(0x6000, bt, prompts);
  auto source = memory_source(container);
  const std::int64_t t0 = clock.now_ms();
  EXPECT_EQ(update_firmware_hd15(0x6000, &source), kErrDeviceNotFound);
  // The 5 s wait plus 115 polls a second apart, 120 s in all. The equality also means that the
  // steps before the apply take no virtual time.
  EXPECT_EQ(clock.now_ms() - t0, 5'000 + 115 * 1'000);
  const std::string tail = "  Applying firmware..." + std::string(115, '.');
  // The log must end in the dots: no "done" and no result line may follow a headset that was not
  // found.
  EXPECT_EQ(log_text().substr(log_text().size() - tail.size()), tail);
}

}  // namespace
}  // namespace zr::testing
