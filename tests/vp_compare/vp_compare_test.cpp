// SPDX-License-Identifier: GPL-3.0-or-later
// The voice-prompt-comparing update (hd_41) against the emulated headset on virtual time: one
// restart when the voice prompts are current, two when they are not, the result codes of
// each cycle's faults, mesh products left alone, and containers refused before the headset is
// touched.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "catalogue/registry.hpp"
#include "device/result_codes.hpp"
#include "procedures/container_check.hpp"
#include "support/hostile_files.hpp"
#include "support/largest_allocation.hpp"
#include "support/vp_fixture.hpp"

namespace zr::testing {
namespace {

using emu::vp_version;

// Each search starts behind the previous match, so a text named twice needs two occurrences: with
// "done\n" at both ends of the list, the second must come after everything between. Other text may
// stand between the lines. The result is empty when the whole list was found, otherwise it names
// the first line missing, which EXPECT_EQ against an empty string then prints.
std::string in_order_problem(const std::string& log, std::initializer_list<std::string> lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    at = log.find(line, at);
    if (at == std::string::npos) return "missing in order: " + line;
    // Stepping over the match keeps a repeated line from being satisfied twice by the same piece
    // of log.
    at += line.size();
  }
  return {};
}

// The comparison: the headset's answer bytes 8, 9, 10 against record 1's fields 32, 16, 20.
struct compare_case {
  const char* name;
  // headset is what the headset holds before the update, container is what record 1 declares.
  vp_version headset, container;
  // 1 when only the firmware cycle runs, 2 when the voice prompt cycle follows it.
  int restarts;
  const char* vp_line;
};

// The fixture supplies the bus, the images and the log; the parameter supplies the pair of
// versions and what must follow from it.
class vp_compare : public vp_test, public ::testing::WithParamInterface<compare_case> {};

TEST_P(vp_compare, WritesTheVoicePromptsOnlyWhenTheirVersionDiffers) {
  const compare_case c = GetParam();
  auto h = headset(kPid, c.headset, c.container);
  // Ties the handler key to the procedure: if the registry gave hd_41 another function, the direct
  // calls of update_firmware_vp in this file would say nothing about that handler.
  ASSERT_EQ(handler_for_key("hd_41")->update_firmware, update_firmware_vp);
  ASSERT_EQ(update(kPid, vp_container(kPid, bt, prompts, c.container)), kOk) << log_text();

  EXPECT_EQ(h->restarts(), c.restarts);
  EXPECT_EQ(h->version.minor, kNew.minor);
  // Holds on both paths: with one restart the versions were equal from the start, with two the
  // second image brought the container's version.
  EXPECT_EQ(h->voice_prompts, c.container);
  EXPECT_EQ(h->last_result(), 1);
  EXPECT_TRUE(h->protocol_errors().empty());
  EXPECT_EQ(bus.open_handles(), 0);
  const std::string log = log_text();
  // The first cycle reads the same whatever the versions are, since the comparison comes after it;
  // so these four texts are checked before the cases part.
  const std::string first_cycle[] = {"  Downloading...\n", "    Downloading BT firmware...\n",
                                     "      Downloading complete\n", "  Applying firmware..."};
  std::size_t at = 0;
  for (const std::string& line : first_cycle) {
    // The position stays at the start of the match, which is enough here because the four texts
    // differ from one another.
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line;
  }
  if (c.restarts == 1) {
    // An assertion that stops the test, because the next line indexes the list.
    ASSERT_EQ(h->installed().size(), 1u);
    EXPECT_EQ(h->installed()[0], bt);
    // The "done" that closes the firmware cycle must precede the comparison, so the version is
    // asked for only once the headset has restarted.
    EXPECT_EQ(in_order_problem(log, {"done\n", "  Compare VP version...\n", c.vp_line,
                                     "      Version is same\n  VP Downloading...skip!!! \n"}),
              "");
    // The skip line must be the very end of the log: a second cycle started after it would print
    // more.
    EXPECT_TRUE(log.ends_with("      Version is same\n  VP Downloading...skip!!! \n")) << log;
    // Counted at the headset as well as in the log, so a second transfer could not go by
    // unprinted.
    EXPECT_EQ(arrivals(*h, COMMAND_START_DOWNLOAD), 1);
    EXPECT_EQ(count_of(log, "  Downloading...\n"), 1);
  } else {
    ASSERT_EQ(h->installed().size(), 2u);
    EXPECT_EQ(h->installed()[0], bt);
    EXPECT_EQ(h->installed()[1], prompts);
    // The list opens and closes with "done\n"; the second is looked for behind the second
    // "Applying firmware...", so the first cycle's own cannot stand in for it.
    EXPECT_EQ(in_order_problem(log, {"done\n", "  Compare VP version...\n", c.vp_line, "  Downloading...\n",
                                     "    Downloading VP firmware...\n", "      Downloading complete\n",
                                     "  Applying firmware...", "done\n"}),
              "");
    EXPECT_TRUE(log.ends_with("done\n")) << log;
    // The skip message belongs to the other path alone; seeing it together with a second transfer
    // would mean that both were taken.
    EXPECT_EQ(log.find("Version is same"), std::string::npos);
    EXPECT_EQ(count_of(log, "  Downloading...\n"), 2);
  }
  // Each transfer reports under its own image.
  ASSERT_FALSE(progress.records.empty());
  // The firmware is image 0 and the voice prompts are image 1, in the order of the records.
  EXPECT_EQ(progress.records.front().image, 0);
  // A last record with equal counts shows that the transfer was reported to its end. With one
  // restart it is still image 0, as the prompts were not sent.
  EXPECT_EQ(progress.records.back(), c.restarts == 1 ? (transfer_record{0, bt.size(), bt.size()})
                                                     : (transfer_record{1, prompts.size(), prompts.size()}));
}

INSTANTIATE_TEST_SUITE_P(
    versions, vp_compare,
    ::testing::Values(
        compare_case{"equal", {1, 2, 3}, {1, 2, 3}, 1, "  VP v1.2.3 to v1.2.3\n"},
        compare_case{"third_differs", {1, 2, 3}, {1, 2, 4}, 2, "  VP v1.2.3 to v1.2.4\n"},
        compare_case{"second_differs", {1, 2, 3}, {1, 0, 3}, 2, "  VP v1.2.3 to v1.0.3\n"},
        compare_case{"first_differs", {1, 2, 3}, {7, 2, 3}, 2, "  VP v1.2.3 to v7.2.3\n"},
        compare_case{"order_matters", {3, 2, 1}, {1, 2, 3}, 2, "  VP v3.2.1 to v1.2.3\n"},
        // The answer's bytes count as unsigned, as the container's numbers do.
        compare_case{"high_bytes_equal", {200, 129, 255}, {200, 129, 255}, 1, "  VP v200.129.255 to v200.129.255\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Record 1 holding 1 at field 32, 2 at field 16 and 3 at field 20 is version 1.2.3, whatever
// its other fields say.
TEST_F(vp_test, ContainerVersionIsReadFromFieldsThirtyTwoSixteenAndTwenty) {
  auto h = headset(kPid, {1, 2, 3});
  // Starts as 9.9.9, so a version field that the lines below fail to reach would show up as a 9 in
  // the log.
  auto container = vp_container(kPid, bt, prompts, {9, 9, 9});
  // The arguments are the number of blocks in the table, the record, the byte offset of the field
  // within the record, and the value.
  put_record_field(container, 2, 1, 32, 1);
  put_record_field(container, 2, 1, 16, 2);
  put_record_field(container, 2, 1, 20, 3);
  // Fields 24 and 28 get numbers of their own: a reader that took 16, 20 and 24 in a row would
  // print 2.3.4 instead of 1.2.3.
  put_record_field(container, 2, 1, 24, 4);
  put_record_field(container, 2, 1, 28, 5);
  ASSERT_EQ(update(kPid, container), kOk);
  EXPECT_NE(log_text().find("  VP v1.2.3 to v1.2.3\n      Version is same\n"), std::string::npos) << log_text();
  // A single restart confirms that the comparison used the same fields as the printed line.
  EXPECT_EQ(h->restarts(), 1);
}

// The images travel from where the records say, not from the block table.
TEST_F(vp_test, ImagesAreTakenFromTheRecordsRanges) {
  auto h = headset(kPid, {1, 2, 3}, {1, 2, 4});
  auto container = vp_container(kPid, bt, prompts, {1, 2, 4});
  const auto offset = static_cast<std::uint32_t>(extended_record_offset(2, 2));  // where block 0 starts
  // Record 0 now names the first 1019 bytes of block 0, record 1 the last 10 of block 1.
  put_record_field(container, 2, 0, 12, 1019);
  // Block 1 ends at offset + bt.size() + prompts.size(), so this start lies 10 bytes before the
  // end of the container and the length of 10 reaches exactly to it.
  put_record_field(container, 2, 1, 8, static_cast<std::uint32_t>(offset + bt.size() + prompts.size() - 10));
  put_record_field(container, 2, 1, 12, 10);
  const std::vector<std::uint8_t> bt_part(bt.begin(), bt.begin() + 1019);
  const std::vector<std::uint8_t> prompts_part(prompts.end() - 10, prompts.end());
  // The emulated headset knows images by their bytes, so the cut ones must be registered with
  // their effects. This one changes the firmware version and leaves the voice prompts as they are.
  h->register_image(bt_part, emu::image_effect{kNew, std::nullopt});
  // The counterpart: it changes the voice prompts alone. An unregistered image would be answered
  // with result 2, as a later test shows.
  h->register_image(prompts_part, emu::image_effect{std::nullopt, vp_version{1, 2, 4}});
  ASSERT_EQ(update(kPid, container), kOk) << log_text();
  ASSERT_EQ(h->installed().size(), 2u);
  // Comparing bytes and not just sizes shows that the start of each range is honoured too, not
  // only its length.
  EXPECT_EQ(h->installed()[0], bt_part);
  EXPECT_EQ(h->installed()[1], prompts_part);
}

// Product IDs 0x3150, 0x3161, 0x6500 and 0x6510 are found and opened, then left alone.
class vp_mesh_products : public vp_test, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(vp_mesh_products, GetZeroAndNoCommand) {
  const std::uint16_t pid = GetParam();
  auto h = headset(pid);
  // Confirms that the emulator built a mesh product for this ID; otherwise the quiet headset below
  // would prove nothing.
  ASSERT_NE(h->mesh, nullptr);
  // Success without any work: the container is good and its voice prompt version is given, yet the
  // headset must get no command.
  EXPECT_EQ(update(pid, vp_container(pid, bt, prompts, {1, 2, 4})), kOk);
  EXPECT_EQ(log_text(), "  there is a mesh device\n");
  EXPECT_EQ(h->commands_received(), 0);
  EXPECT_EQ(h->restarts(), 0);
  EXPECT_EQ(bus.open_handles(), 0);
  // The headset is looked for first.
  bus.unplug(h.get());
  // The same call without the headset gives the lookup's error. If the mesh products were sorted
  // out before the lookup, this would return kOk.
  EXPECT_EQ(update(pid, vp_container(pid, bt, prompts, {1, 2, 4})), kErrPrimaryNotFound);
}

// Four separate IDs, not two ranges: the next test takes IDs that lie between them.
INSTANTIATE_TEST_SUITE_P(ids, vp_mesh_products, ::testing::Values(0x3150, 0x3161, 0x6500, 0x6510));

// These IDs are direct neighbours of mesh ones: 0x3151 and 0x3160 lie between 0x3150 and 0x3161,
// and 0x6501 between 0x6500 and 0x6510. A test by range or by masked bits would wrongly leave them
// alone.
TEST_F(vp_test, ProductsBesideTheMeshOnesAreUpdated) {
  for (std::uint16_t pid : {std::uint16_t{0x3151}, std::uint16_t{0x3160}, std::uint16_t{0x6501}}) {
    SCOPED_TRACE(pid);
    auto h = headset(pid);
    EXPECT_EQ(update(pid, vp_container(pid, bt, prompts, {1, 2, 4})), kOk);
    EXPECT_EQ(h->installed().size(), 2u);
    // Taken off the bus so that the next round has its own product there and no earlier one.
    bus.unplug(h.get());
  }
}

// The container is good, so the code can come only from the lookup, and the empty log shows that
// no step was announced before it.
TEST_F(vp_test, AbsentHeadsetIsThePrimaryModuleMissing) {
  EXPECT_EQ(update(kPid, vp_container(kPid, bt, prompts, {1, 2, 4})), kErrPrimaryNotFound);
  EXPECT_EQ(log_text(), "");
}

// A fault in one cycle ends the update with its code; a failure in the second cycle leaves the
// first cycle's firmware in place.
struct fault_case {
  const char* name;
  // Runs on the headset after it is set up and before the update. The lambdas in the table capture
  // nothing, which is what lets them convert to this plain function pointer.
  void (*arrange)(emu::vp_headset&);
  int expected;
  // 0 when nothing was applied, 1 for the firmware alone, 2 for firmware and voice prompts; the
  // expected versions are derived from this number.
  int installed;  // images that took effect
  // Not the same as installed: a cycle can restart the headset and still leave its image
  // unapplied, as with "first_result_0".
  int restarts;
  const char* line;  // printed last, or empty
};

// Every case runs the same update; what differs is the fault put in and how far the two cycles
// get.
class vp_faults : public vp_test, public ::testing::WithParamInterface<fault_case> {};

TEST_P(vp_faults, EndWithTheCodeOfTheFault) {
  const fault_case c = GetParam();
  // The versions differ, 1.2.3 against 1.2.4, so that without a fault both cycles run. With equal
  // versions the faults of the second cycle would never be reached.
  auto h = headset(kPid, {1, 2, 3}, {1, 2, 4});
  c.arrange(*h);
  EXPECT_EQ(update(kPid, vp_container(kPid, bt, prompts, {1, 2, 4})), c.expected) << log_text();
  EXPECT_EQ(static_cast<int>(h->installed().size()), c.installed);
  EXPECT_EQ(h->restarts(), c.restarts);
  // The firmware version follows what was applied and not the restarts: "first_result_2" restarts
  // once and must keep the old version.
  EXPECT_EQ(h->version.minor, c.installed >= 1 ? kNew.minor : kOld.minor);
  // The prompts change only with the second image, so a fault in the second cycle must leave
  // version 1.2.3 behind.
  EXPECT_EQ(h->voice_prompts, c.installed >= 2 ? (vp_version{1, 2, 4}) : (vp_version{1, 2, 3}));
  // Holds for the faults too, the unplugged and never returning headset among them: an error
  // return may not leave a handle open.
  EXPECT_EQ(bus.open_handles(), 0);
  if (*c.line) {
    EXPECT_TRUE(log_text().ends_with(c.line)) << log_text();
  }
}

// cycle_faults is indexed by cycle, from 1. A refused command is not tied to a cycle, so it
// strikes where the update first sends it: 0x08 before any restart, 0x0A and 0x01 after the first
// one. That is why those cases expect 0 and 0, or 1 and 1. The last two cases, busy and late
// answers, are no failures: the update must outlast them and finish both cycles.
INSTANTIATE_TEST_SUITE_P(
    cycles, vp_faults,
    ::testing::Values(
        // The first cycle's result byte is checked before the comparison: no version query.
        fault_case{"first_result_0", [](emu::vp_headset& h) { h.cycle_faults[1].result = 0; }, kErrUpdateFailure, 0, 1,
                   "...done\nresult [0]\n"},
        fault_case{"first_result_2", [](emu::vp_headset& h) { h.cycle_faults[1].result = 2; }, kErrUpdateFailure, 0, 1,
                   "done\nresult [2]\n"},
        fault_case{"second_result_0", [](emu::vp_headset& h) { h.cycle_faults[2].result = 0; }, kErrUpdateFailure, 1, 2,
                   "done\nresult [0]\n"},
        fault_case{"second_result_255", [](emu::vp_headset& h) { h.cycle_faults[2].result = 255; }, kErrUpdateFailure,
                   1, 2, "done\nresult [255]\n"},
        fault_case{"first_start_refused", [](emu::vp_headset& h) { h.cycle_faults[1].refuse_start = true; },
                   kErrUnsupportedCommand, 0, 0, "      Preparing for download..."},
        fault_case{"second_start_refused", [](emu::vp_headset& h) { h.cycle_faults[2].refuse_start = true; },
                   kErrUnsupportedCommand, 1, 1, "      Preparing for download..."},
        fault_case{"first_chunk_refused", [](emu::vp_headset& h) { h.cycle_faults[1].refuse_chunk = 1; },
                   kErrUnspecified, 0, 0, ""},
        fault_case{"second_chunk_refused", [](emu::vp_headset& h) { h.cycle_faults[2].refuse_chunk = 0; },
                   kErrUnspecified, 1, 1, ""},
        fault_case{"first_unplugged_mid_image", [](emu::vp_headset& h) { h.cycle_faults[1].unplug_after_chunks = 1; },
                   kErrRead, 0, 0, ""},
        fault_case{"second_unplugged_mid_image", [](emu::vp_headset& h) { h.cycle_faults[2].unplug_after_chunks = 1; },
                   kErrRead, 1, 1, ""},
        fault_case{"first_never_back", [](emu::vp_headset& h) { h.cycle_faults[1].never_back = true; },
                   kErrDeviceNotFound, 0, 1, ""},
        fault_case{"second_never_back", [](emu::vp_headset& h) { h.cycle_faults[2].never_back = true; },
                   kErrDeviceNotFound, 1, 2, ""},
        fault_case{"version_query_refused", [](emu::vp_headset& h) { h.headset_faults().refuse_command = 0x01; },
                   kErrUnsupportedCommand, 1, 1, "  Compare VP version...\n"},
        fault_case{"result_query_refused", [](emu::vp_headset& h) { h.headset_faults().refuse_command = 0x0A; },
                   kErrUnsupportedCommand, 1, 1, "done\n"},
        fault_case{"apply_refused", [](emu::vp_headset& h) { h.headset_faults().refuse_command = 0x08; },
                   kErrUnsupportedCommand, 0, 0, "  Applying firmware..."},
        fault_case{"busy_answers", [](emu::vp_headset& h) { h.faults().busy_answers = 2; }, kOk, 2, 2, "done\n"},
        fault_case{"lagging_answers",
                   [](emu::vp_headset& h) {
                     // Delays are per command and in milliseconds: the version answer comes 3
                     // seconds late, which the update must wait out.
                     h.faults().answer_delay_ms[COMMAND_GET_VERSION] = 3'000;
                     h.faults().answer_delay_ms[COMMAND_GET_DFU_RESULT] = 1'500;
                   },
                   kOk, 2, 2, "done\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The container's version equals the headset's, so a comparison would have led to the skip and
// kOk. The failed result must end the update before that.
TEST_F(vp_test, FirstCycleFailureNeverAsksForTheVoicePrompts) {
  auto h = headset(kPid, {1, 2, 3});
  h->cycle_faults[1].result = 0;
  EXPECT_EQ(update(kPid, vp_container(kPid, bt, prompts, {1, 2, 3})), kErrUpdateFailure);
  // No version query at all, so the update does not ask for the prompts' version at an earlier
  // point either.
  EXPECT_EQ(arrivals(*h, COMMAND_GET_VERSION), 0);
  EXPECT_EQ(log_text().find("Compare VP version"), std::string::npos);
}

TEST_F(vp_test, SecondCycleResultOtherThanOneIsAnUpdateFailure) {
  auto h = headset(kPid, {1, 2, 3}, {1, 2, 4});
  h->cycle_faults[2].result = 0;
  EXPECT_EQ(update(kPid, vp_container(kPid, bt, prompts, {1, 2, 4})), kErrUpdateFailure);
  const std::string log = log_text();
  // The result line comes behind the second "done", which places the failure after the restart of
  // the voice prompt cycle.
  EXPECT_EQ(in_order_problem(log, {"  VP v1.2.3 to v1.2.4\n", "    Downloading VP firmware...\n",
                                   "  Applying firmware...", "done\n", "result [0]\n"}),
            "");
  // The first cycle's result of 1 prints nothing, so the one line found belongs to the second
  // cycle.
  EXPECT_EQ(count_of(log, "result ["), 1);
  // The result is asked for once in each cycle.
  EXPECT_EQ(arrivals(*h, COMMAND_GET_DFU_RESULT), 2);
  EXPECT_EQ(h->images().at(0), prompts);  // received, not applied
}

TEST_F(vp_test, VoicePromptImageTheHeadsetDoesNotKnowIsAnUpdateFailure) {
  auto h = headset(kPid, {1, 2, 3}, {1, 2, 4});
  // Same length as the registered prompts but other bytes: the container is well formed and the
  // transfer runs to its end, and the headset alone rejects the image.
  const auto other = pattern(prompts.size(), 9);
  EXPECT_EQ(update(kPid, vp_container(kPid, bt, other, {1, 2, 4})), kErrUpdateFailure);
  EXPECT_TRUE(log_text().ends_with("done\nresult [2]\n")) << log_text();
  // The firmware of the first cycle stays in place, and the prompts keep their old version.
  EXPECT_EQ(h->installed().size(), 1u);
  EXPECT_EQ(h->voice_prompts, (vp_version{1, 2, 3}));
}

// Refused before the headset is opened: the container's own faults as a product mismatch, a
// table or records the procedure cannot use as invalid firmware.
struct container_case {
  const char* name;
  // The images come in as arguments because the table below is a constant outside the fixture and
  // cannot reach the fixture's members.
  std::vector<std::uint8_t> (*make)(const std::vector<std::uint8_t>& bt, const std::vector<std::uint8_t>& prompts);
  int expected;
};

// Puts the prompts in twice for a third block. The product number must be the one the tests ask
// for, or the container would be refused as a product mismatch and its block count would not be
// what is tested.
std::vector<std::uint8_t> three_blocks(const std::vector<std::uint8_t>& bt, const std::vector<std::uint8_t>& prompts) {
  container_spec spec;
  spec.product_id = 0x5B41;
  for (const auto* b : {&bt, &prompts, &prompts}) spec.blocks.push_back(block_spec{*b, extended_info{}, {}});
  return build_container(spec);
}

// The second image is left unnamed and unused; the parameter is there to fit container_case::make.
std::vector<std::uint8_t> one_block(const std::vector<std::uint8_t>& bt, const std::vector<std::uint8_t>&) {
  container_spec spec;
  spec.product_id = 0x5B41;
  spec.blocks.push_back(block_spec{bt, extended_info{}, {}});
  return build_container(spec);
}

// The first five entries fail as a product mismatch. The other six carry the right product and
// undamaged blocks, and fail on the table's block count or on a record's range.
const container_case kRefusedContainers[] = {
    {"version_1",
     [](const auto& b, const auto& p) {
       return vp_container(0x5B41, b, p, {1, 2, 4}, false);
     },
     kErrProductMismatch},
    {"another_product",
     [](const auto& b, const auto& p) {
       return vp_container(0x5B42, b, p, {1, 2, 4});
     },
     kErrProductMismatch},
    {"product_with_high_bits",
     [](const auto& b, const auto& p) {
       // The low 16 bits of 0x15B41 are 0x5B41, so a comparison cut down to 16 bits would accept
       // this container.
       return vp_container(0x15B41, b, p, {1, 2, 4});
     },
     kErrProductMismatch},
    {"damaged_block",
     [](const auto& b, const auto& p) {
       auto c = vp_container(0x5B41, b, p, {1, 2, 4});
       // One flipped bit in the last byte, which belongs to the second block, is enough to break
       // that block's digest.
       c.back() ^= 1;
       return c;
     },
     kErrProductMismatch},
    {"truncated",
     [](const auto& b, const auto& p) {
       auto c = vp_container(0x5B41, b, p, {1, 2, 4});
       c.resize(c.size() - 1);
       return c;
     },
     kErrProductMismatch},
    {"one_block", one_block, kErrInvalidFirmware},
    {"three_blocks", three_blocks, kErrInvalidFirmware},
    {"first_record_past_the_end",
     [](const auto& b, const auto& p) {
       auto c = vp_container(0x5B41, b, p, {1, 2, 4});
       // The record keeps its start, which lies behind the header and the table, so a length equal
       // to the whole container must run past the end.
       put_record_field(c, 2, 0, 12, static_cast<std::uint32_t>(c.size()));
       return c;
     },
     kErrInvalidFirmware},
    {"second_record_one_byte_too_long",
     [](const auto& b, const auto& p) {
       auto c = vp_container(0x5B41, b, p, {1, 2, 4});
       // The second block closes the container, so a single byte more is the smallest range that
       // passes the end. It pins the limit exactly.
       put_record_field(c, 2, 1, 12, static_cast<std::uint32_t>(p.size() + 1));
       return c;
     },
     kErrInvalidFirmware},
    {"second_record_starting_past_the_end",
     [](const auto& b, const auto& p) {
       auto c = vp_container(0x5B41, b, p, {1, 2, 4});
       put_record_field(c, 2, 1, 8, static_cast<std::uint32_t>(c.size() + 1));
       // An empty range is not excused: the start itself, one past the size, is already outside. A
       // check that looked at the length alone would let it through.
       put_record_field(c, 2, 1, 12, 0);
       return c;
     },
     kErrInvalidFirmware},
    {"second_record_of_four_gigabytes",
     [](const auto& b, const auto& p) {
       auto c = vp_container(0x5B41, b, p, {1, 2, 4});
       // Added in 32 bits, the start plus 0xFFFFFFF0 wraps to the start minus 16, which would look
       // like a range inside the container. The length must also be judged before memory is
       // reserved for it.
       put_record_field(c, 2, 1, 12, 0xFFFFFFF0u);
       return c;
     },
     kErrInvalidFirmware},
};

class vp_refused_containers : public vp_test, public ::testing::WithParamInterface<container_case> {};

TEST_P(vp_refused_containers, LeaveTheHeadsetUntouched) {
  const container_case c = GetParam();
  testing_files::scratch_dir dir;
  // A table or records the procedure cannot use are refused even where the update would
  // otherwise write nothing: on a mesh product, and with voice prompts already current.
  std::vector<std::uint16_t> products{kPid};
  // Product mismatches stay with the one product: their containers are wrong by product or damage,
  // which has nothing to do with what the update would write.
  if (c.expected == kErrInvalidFirmware) products.push_back(0x6510);
  for (std::uint16_t pid : products) {
    SCOPED_TRACE(pid);
    // The voice prompts are already at the container's 1.2.4, so nothing would need to be written
    // for them even if the container were good.
    auto h = headset(pid, {1, 2, 4});
    std::vector<std::uint8_t> bytes = c.make(bt, prompts);
    // The header's product is outside every digest.
    if (pid != kPid) set_header_product_id(bytes, pid);
    const std::string path = dir.bytes("container.bin", bytes).string();
    firmware_source memory = memory_source(bytes), file;
    file.file_path = path.c_str();
    // Both ways of reading a container must give the same code, from a buffer and from a path.
    for (const firmware_source* s : {&memory, &file}) {
      SCOPED_TRACE(s == &memory ? "memory" : "file");
      int r = 0;
      const std::size_t largest = testing_support::largest_allocation_during([&] { r = update_firmware_vp(pid, s); });
      EXPECT_EQ(r, c.expected);
      // The bound is 1 MiB. A procedure that reserved what the four-gigabyte record asks for would
      // go over it, even if it returned the right code afterwards.
      EXPECT_LT(largest, std::size_t{1} << 20);
    }
    EXPECT_EQ(h->commands_received(), 0);
    EXPECT_EQ(log_text(), "");
    EXPECT_EQ(bus.open_handles(), 0);
    // The next round plugs in a headset of another product, and this one must not be on the bus
    // with it.
    bus.unplug(h.get());
  }
}

// The command line judges a local file before detection with the same rules and code.
TEST_P(vp_refused_containers, AreJudgedSoByTheContainerCheck) {
  const container_case c = GetParam();
  testing_files::scratch_dir dir;
  const std::vector<std::uint8_t> bytes = c.make(bt, prompts);
  const std::string path = dir.bytes("container.bin", bytes).string();
  firmware_source memory = memory_source(bytes), file;
  file.file_path = path.c_str();
  for (const firmware_source* s : {&memory, &file}) {
    SCOPED_TRACE(s == &memory ? "memory" : "file");
    // No headset is plugged in here: the judgement rests on the container, the product and the
    // handler key.
    const container_finding f = check_container_for(*s, kPid, "hd_41");
    EXPECT_FALSE(f.ok());
    EXPECT_EQ(f.code, c.expected) << describe(f);
  }
}

// One table feeds both tests of the class, so the update and the check cannot drift apart on a
// container listed here.
INSTANTIATE_TEST_SUITE_P(containers, vp_refused_containers, ::testing::ValuesIn(kRefusedContainers),
                         [](const auto& info) { return std::string(info.param.name); });

// The good container guards against a check that refuses everything. The one with three blocks
// must be told apart by its problem, not just by its code, since other faults share
// kErrInvalidFirmware.
TEST_F(vp_test, ContainerCheckTakesWhatTheUpdateTakesAndNamesAnInexactTable) {
  const auto good = vp_container(kPid, bt, prompts, {1, 2, 4});
  firmware_source s = memory_source(good);
  EXPECT_TRUE(check_container_for(s, kPid, "hd_41").ok()) << describe(check_container_for(s, kPid, "hd_41"));
  container_spec spec;
  spec.product_id = kPid;
  for (int i = 0; i < 3; ++i) spec.blocks.push_back(block_spec{bt, extended_info{}, {}});
  const auto three = build_container(spec);
  s = memory_source(three);
  const container_finding f = check_container_for(s, kPid, "hd_41");
  EXPECT_EQ(f.problem, container_problem::inexact_blocks);
  // The whole sentence is compared, with the count found, 3, and the count needed, 2; a change of
  // its wording has to be made here too.
  EXPECT_EQ(describe(f),
            "the container has 3 blocks; this headset's update reads its records after a table of exactly 2 blocks");
}

TEST_F(vp_test, MissingFileIsAProductMismatch) {
  // With a headset on the bus the error cannot come from a failed lookup.
  auto h = headset();
  firmware_source missing;
  missing.file_path = "no-such-container.img";
  EXPECT_EQ(update_firmware_vp(kPid, &missing), kErrProductMismatch);
  EXPECT_EQ(h->commands_received(), 0);
}

// A file whose header and table are whole but which ends before its records would read them as
// zeros; in memory the same bytes are short.
TEST_F(vp_test, FileEndingBeforeItsRecordsIsRefused) {
  auto h = headset();
  // Without records the two small blocks follow the table at once, 120 bytes in all.
  container_spec spec;
  spec.product_id = kPid;
  // Without extended information no records are written, and the 10-byte blocks keep the whole
  // container shorter than a table with two records would be.
  spec.blocks.push_back(block_spec{pattern(10, 3), {}, {}});
  spec.blocks.push_back(block_spec{pattern(10, 4), {}, {}});
  const std::vector<std::uint8_t> bytes = build_container(spec);
  // The precondition of the test: the bytes must end before the place where two records would end.
  ASSERT_LT(bytes.size(), extended_record_offset(2, 2));
  testing_files::scratch_dir dir;
  const std::string path = dir.bytes("short.bin", bytes).string();
  firmware_source file, memory = memory_source(bytes);
  file.file_path = path.c_str();
  // The container passes its own check, so the refusals below come from the missing records and
  // not from a damaged header or block.
  ASSERT_EQ(verify_container(&file), kPid);
  EXPECT_EQ(update_firmware_vp(kPid, &file), kErrInvalidFirmware);
  EXPECT_EQ(update_firmware_vp(kPid, &memory), kErrInvalidFirmware);
  EXPECT_EQ(h->commands_received(), 0);
}

// The counterpart of the refusals from a file: a good container given by path runs through both
// cycles, and the second image arrives byte for byte.
TEST_F(vp_test, FileContainerUpdatesAsMemoryDoes) {
  auto h = headset(kPid, {1, 2, 3}, {1, 2, 4});
  testing_files::scratch_dir dir;
  const std::string path = dir.bytes("container.bin", vp_container(kPid, bt, prompts, {1, 2, 4})).string();
  firmware_source file;
  file.file_path = path.c_str();
  EXPECT_EQ(update_firmware_vp(kPid, &file), kOk);
  ASSERT_EQ(h->installed().size(), 2u);
  EXPECT_EQ(h->installed()[1], prompts);
}

}  // namespace
}  // namespace zr::testing
