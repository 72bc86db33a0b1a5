// SPDX-License-Identifier: GPL-3.0-or-later
// The block-versioned update of hd_35 .. hd_40 against the emulated headset and its camera disk,
// on virtual time.
#include <gtest/gtest.h>

#include <cerrno>

#include "block_fixture.hpp"
#include "device/result_codes.hpp"
#include "families/block/camera.hpp"
#include "procedures/crc16.hpp"
#include "support/recording_hid.hpp"

namespace zr::testing {
namespace {

using emu::block_headset;

// The headset is plugged under this product id and the containers carry the same one, unless a
// test is about the mismatch.
constexpr std::uint16_t kPid = 0x4510;
// Equals the version that headset() gives every block, so a checked record with it counts as
// current and one with any other version is downloaded.
constexpr version5 kDeviceVersion{1, 0, 2, 0, 0};
// The main and camera versions differ in their major number, 3 against 4, so the end-to-end test
// can tell which block's apply took effect.
const emu::version_bytes kMainAfter{3, 0, 2, 0, 0};
const emu::version_bytes kCameraAfter{4, 0, 2, 0, 0};

// The flags choose which expectations hold for a member: a camera block in the container, the file
// name taken from the record, and the block type sent with the commands together with the other
// log layout.
struct member_case {
  const char* key;
  bool camera;
  bool record_name;  // hd_40
  bool typed;        // hd_38
};

class block_members : public block_test, public ::testing::WithParamInterface<member_case> {};

// One run covers version check, download, apply and result for each block. The test then reads the
// same run from three sides: what the emulated headset received, what lies on the camera disk, and
// what went to the log and the debug channel.
TEST_P(block_members, UpdatesEveryBlockAndTheCameraEndToEnd) {
  const member_case c = GetParam();
  auto h = headset(kPid);
  // Keyed by block type, so applying block 0 leads to 3.0 and applying block 2 to 4.0.
  h->versions_after_apply = {{0, kMainAfter}, {2, kCameraAfter}};
  h->camera_restarts_headset = c.record_name;
  // The emulated camera must look for the name the member writes: hd_40 takes the record's name,
  // while the other camera members write a fixed one.
  h->camera_file_name = c.record_name ? "CAMFW.BIN" : "QTRLX.BRN";
  const auto main_fw = pattern(130, 1), extra = pattern(59, 2), camera_fw = pattern(3000, 3);
  // The sizes exercise the chunking: 130 bytes go as 58, 58 and 14, and 59 bytes as 58 and 1. The
  // extra block carries the device's own version but is not checked, so it is sent all the same.
  std::vector<block_spec> blocks = {typed_block(0, true, {3, 0, 2, 0, 0}, main_fw),
                                    typed_block(1, false, kDeviceVersion, extra)};
  if (c.camera) blocks.push_back(typed_block(2, true, {4, 0, 2, 0, 0}, camera_fw, "CAMFW.BIN"));

  ASSERT_EQ(update(handler_for_key(c.key)->update_firmware, kPid, block_container(kPid, blocks)), kOk);

  // Still two with a camera block present, because that block travels as a file on the camera disk
  // and not over HID.
  ASSERT_EQ(h->blocks_received().size(), 2u);
  EXPECT_EQ(h->blocks_received()[0].bytes, main_fw);
  EXPECT_EQ(h->blocks_received()[1].bytes, extra);
  // hd_38 puts the block type into the start and apply commands; the other members send 0 for
  // every block, so block 1 shows the difference.
  EXPECT_EQ(h->blocks_received()[1].start_parameter, c.typed ? 1 : 0);
  // The camera block is applied like the others, which makes the third apply.
  ASSERT_EQ(h->applies().size(), c.camera ? 3u : 2u);
  EXPECT_EQ(h->applies()[1].parameter, c.typed ? 1 : 0);
  EXPECT_EQ(h->last_result(), 1);
  EXPECT_EQ(h->block_version(0).major, 3);
  EXPECT_TRUE(h->protocol_errors().empty());
  EXPECT_EQ(bus.open_handles(), 0);
  if (c.camera) {
    EXPECT_EQ(file_bytes(camera_root() / h->camera_file_name), camera_fw);
    EXPECT_EQ(h->camera_firmware(), camera_fw);
    EXPECT_EQ(h->camera_reboots(), 1);
    EXPECT_EQ(h->block_version(2).major, 4);
    // Each of the three applies restarts the headset once. For hd_40 the camera reboot takes the
    // headset down as well, which makes four.
    EXPECT_EQ(h->restarts(), c.record_name ? 4 : 3);
  } else {
    EXPECT_EQ(h->camera_reboots(), 0);
  }

  const std::string log = log_text();
  if (c.typed) {
    EXPECT_EQ(debug_text(), "[kq2 update] Update Start\n");
    // hd_38 gives the block line its own line break and adds both versions; the other members go
    // on behind "Check..." on the same line. Layout and spaces are compared exactly.
    EXPECT_NE(log.find("  Block Version Check...\n    Block Type[0] Version Check...\n"
                       "      Block Version v3.0.0build0 \n      Device Version v1.0.0build0 \n"
                       "  Downloading...\n    Downloading Block Type[0]...\n      Preparing for download...done.\n"),
              std::string::npos);
    EXPECT_NE(log.find("    Block Type[1] Version Check...\n    Skip!!! \n  Downloading...\n"), std::string::npos);
  } else {
    EXPECT_EQ(debug_text(), "");
    EXPECT_NE(log.find("  Block Version Check...\n    Block Type[0] Version Check...  Downloading...\n"
                       "    Downloading Block Type[0]...\n"),
              std::string::npos);
    EXPECT_NE(log.find("    Block Type[1] Version Check... Skip!!! \n  Downloading...\n"), std::string::npos);
  }
  if (c.camera && c.record_name) {
    // The headset restarts with the camera: reconnect dots before "done.".
    const std::string head = "    Downloading Block Type[2]...\n      Preparing for download[CAMFW.BIN]...";
    const std::size_t at = log.find(head);
    ASSERT_NE(at, std::string::npos);
    // The search starts at the head of the camera block, so a "done." printed for an earlier block
    // cannot match.
    const std::size_t done_at = log.find("done.\n      Progress:   0%", at);
    ASSERT_NE(done_at, std::string::npos);
    EXPECT_EQ(log.substr(at + head.size(), done_at - at - head.size()).find_first_not_of('.'), std::string::npos);
  } else if (c.camera) {
    EXPECT_NE(log.find("    Downloading Block Type[2]...\n      Preparing for download...done.\n      Progress:   0%"),
              std::string::npos);
  }
  // Debug lines must stay in their own channel and never mix into the ordinary log.
  EXPECT_EQ(log.find("[kq2"), std::string::npos);
}

// The three flags stand in the order camera, record_name, typed. The key doubles as the test name,
// which works because it holds only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    keys, block_members,
    ::testing::Values(member_case{"hd_35", false, false, false}, member_case{"hd_36", false, false, false},
                      member_case{"hd_37", true, false, false}, member_case{"hd_38", false, false, true},
                      member_case{"hd_39", true, false, false}, member_case{"hd_40", true, true, false}),
    [](const auto& info) { return std::string(info.param.key); });

// With both records at the device's version, a run must end in success without a download and
// without an apply, and the heading of the apply step must not be printed either.
TEST_F(block_test, CurrentBlocksAreNeitherDownloadedNorApplied) {
  auto h = headset(kPid);
  auto container = block_container(kPid, {typed_block(0, true, kDeviceVersion, pattern(100, 1)),
                                          typed_block(1, true, kDeviceVersion, pattern(100, 2))});
  EXPECT_EQ(update(update_firmware_hd36, kPid, container), kOk);
  EXPECT_TRUE(h->blocks_received().empty());
  EXPECT_TRUE(h->applies().empty());
  // Counted and not just found: the line belongs to block 1 alone, so it appears once after a
  // single run.
  EXPECT_EQ(count_of(log_text(), "    Block Type[1] Version Check... Version is same\n  Downloading...skip!!! \n"), 1);
  EXPECT_EQ(log_text().find("  Applying firmware..."), std::string::npos);

  // hd_38's same-version line stands on its own line.
  EXPECT_EQ(update(update_firmware_hd38, kPid, container), kOk);
  EXPECT_NE(log_text().find("      Device Version v1.0.0build0 \n      Version is same\n  Downloading...skip!!! \n"),
            std::string::npos);
  // The emulated headset keeps its records over both runs, so this covers hd_36 and hd_38
  // together.
  EXPECT_TRUE(h->blocks_received().empty());
}

// One comparison of a record's five numbers with the five bytes of the device. A block goes out
// when the check is off or when at least one of the numbers differs.
struct compare_case {
  const char* name;
  version5 record;
  emu::version_bytes device;
  bool check;
  bool downloaded;
};

class block_version_compare : public block_test, public ::testing::WithParamInterface<compare_case> {};

TEST_P(block_version_compare, DownloadsExactlyWhenTheVersionDiffersOrIsNotChecked) {
  const compare_case c = GetParam();
  auto h = headset(kPid);
  // Changes the device version of block 0 alone, which is the one block in the container.
  h->block_versions[0] = c.device;
  EXPECT_EQ(
      update(update_firmware_hd36, kPid, block_container(kPid, {typed_block(0, c.check, c.record, pattern(10, 1))})),
      kOk);
  EXPECT_EQ(h->blocks_received().size(), c.downloaded ? 1u : 0u);
}

// The last three cases fix the width of the comparison. The byte 200 read as signed would be -56
// and match the negative field, and 256 cut to a byte would be 0 and match the device's 0. Both
// must count as different, so the record side stays a full 32-bit number.
INSTANTIATE_TEST_SUITE_P(
    cases, block_version_compare,
    ::testing::Values(compare_case{"same", {1, 2, 0, 5, 9}, {1, 2, 0, 5, 9}, true, false},
                      // kind 0 shows no third number, but it counts.
                      compare_case{"kind0_third_differs", {1, 2, 0, 5, 9}, {1, 2, 0, 6, 9}, true, true},
                      compare_case{"build_differs", {1, 2, 0, 5, 9}, {1, 2, 0, 5, 8}, true, true},
                      compare_case{"flag_zero_same", {1, 2, 0, 5, 9}, {1, 2, 0, 5, 9}, false, true},
                      // Answer bytes are read unsigned: 200 equals 200, and a field of 256 never matches.
                      compare_case{"high_byte_same", {200, 2, 0, 5, 9}, {200, 2, 0, 5, 9}, true, false},
                      compare_case{"field_beyond_a_byte", {256, 2, 0, 5, 9}, {0, 2, 0, 5, 9}, true, true},
                      compare_case{"negative_field", {-56, 2, 0, 5, 9}, {200, 2, 0, 5, 9}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A data report carries at most 58 bytes, so 59 is the smallest block that needs a second one. The
// test calls download_block directly and looks at the raw reports, without version check or apply
// around it.
TEST_F(block_test, FiftyNineBytesGoAsFiftyEightAndOne) {
  auto h = headset(kPid);
  testing_support::recording_hid wire(bus);
  // Must be installed before the product is opened, so that the reports of the device handle pass
  // through the recorder on their way to the bus.
  scoped_hid_backend wire_guard(wire);
  const auto block = pattern(59, 4);
  device_handle device(open_product(kPid));
  // The 7 ends up in the start report; the 3 goes to the progress records and does not appear in
  // the reports checked here.
  ASSERT_EQ(download_block(device.get(), 7, block.data(), block.size(), 3), kOk);

  // One start report, two data reports and one done report.
  ASSERT_EQ(wire.output_reports.size(), 4u);
  EXPECT_EQ(wire.output_reports[0][2], COMMAND_START_DOWNLOAD);
  EXPECT_EQ(wire.output_reports[0][3], 7);
  EXPECT_EQ(wire.output_reports[1][2], COMMAND_DOWNLOAD_DATA);
  EXPECT_EQ(wire.output_reports[1][3], 58);
  EXPECT_EQ(wire.output_reports[2][3], 1);
  // Index 58 is the last byte of the block, the one left over after the first chunk.
  EXPECT_EQ(wire.output_reports[2][4], block[58]);
  const std::uint16_t crc = crc16_xmodem(block.data(), block.size());
  EXPECT_EQ(wire.output_reports[3][2], COMMAND_DOWNLOAD_DONE);
  EXPECT_EQ(wire.output_reports[3][4], 2);
  // The CRC runs over the whole block, not over a chunk, and goes out low byte first.
  EXPECT_EQ(wire.output_reports[3][5], crc & 0xFF);
  EXPECT_EQ(wire.output_reports[3][6], crc >> 8);
  // Every percentage is four characters wide and is overwritten by four backspaces. After the
  // first chunk 58 * 100 / 59 is 98, rounded down.
  EXPECT_NE(log_text().find("      Progress:   0%\b\b\b\b 98%\b\b\b\b100%\n      Downloading complete\n"),
            std::string::npos);
  // The records hold the bytes sent so far, not the chunk size: 58 of 59, then 59 of 59.
  EXPECT_EQ(progress.records, (std::vector<transfer_record>{{3, 58, 59}, {3, 59, 59}}));
  EXPECT_EQ(h->blocks_received().at(0).bytes, block);
}

// A null pointer is allowed when the size is 0, since no data report is built. CRC-16/XMODEM
// starts from 0, so without bytes it stays 0, and the headset still records a block, an empty one.
TEST_F(block_test, EmptyBlockSendsOnlyStartAndDoneWithCrcZero) {
  auto h = headset(kPid);
  testing_support::recording_hid wire(bus);
  scoped_hid_backend wire_guard(wire);
  device_handle device(open_product(kPid));
  ASSERT_EQ(download_block(device.get(), 0, nullptr, 0), kOk);
  ASSERT_EQ(wire.output_reports.size(), 2u);
  EXPECT_EQ(wire.output_reports[1][2], COMMAND_DOWNLOAD_DONE);
  EXPECT_EQ(wire.output_reports[1][5], 0);
  EXPECT_EQ(wire.output_reports[1][6], 0);
  EXPECT_TRUE(h->blocks_received().at(0).bytes.empty());
}

// A chunk is checked by the CRC in its acknowledgement. On a mismatch the run ends at once: no
// apply follows, so a damaged block is not activated, and the device handle is closed on this way
// out too.
TEST_F(block_test, ChunkAcknowledgedWithAnotherCrcIsUnspecified) {
  auto h = headset(kPid);
  h->wrong_crc_chunk = 1;
  EXPECT_EQ(update(update_firmware_hd36, kPid, block_container(kPid, {typed_block(0, false, {}, pattern(200, 1))})),
            kErrUnspecified);
  EXPECT_TRUE(h->applies().empty());
  EXPECT_EQ(bus.open_handles(), 0);
}

// The acknowledgement is read once: a busy one is a failure, unlike a command's busy answer.
TEST_F(block_test, BusyChunkAcknowledgementIsUnspecified) {
  auto h = headset(kPid);
  h->faults().busy_answers = 1;
  EXPECT_EQ(update(update_firmware_hd36, kPid, block_container(kPid, {typed_block(0, false, {}, pattern(20, 1))})),
            kErrUnspecified);
  // Shows that the start command had already succeeded, so the busy answer fell on the data chunk.
  EXPECT_NE(log_text().find("      Preparing for download...done.\n"), std::string::npos);
}

// Only type 2 in all 32 bits is the camera block; the commands take the low byte. 0x102 is
// asked as type 2 with the camera off (whose version then reads as zeros) and goes over HID.
TEST_F(block_test, CameraBlockIsTypeTwoInAllItsBits) {
  auto h = headset(kPid);
  // The record 0x102 carries this same 9.9 version. Had the camera been switched on, the block
  // would count as current; with the camera off the device version reads as zeros, so it differs
  // and the block is sent.
  h->block_versions[2] = {9, 9, 2, 9, 9};
  h->block_versions[3] = {5, 0, 2, 0, 0};
  auto container = block_container(kPid, {typed_block(0x102, true, {9, 9, 2, 9, 9}, pattern(20, 1)),
                                          typed_block(0x103, true, {5, 0, 2, 0, 0}, pattern(30, 2))});
  // A member that handles cameras has to run here, or the question whether 0x102 counts as a
  // camera block would not come up.
  ASSERT_EQ(update(update_firmware_hd37, kPid, container), kOk);
  EXPECT_FALSE(h->camera_on());
  EXPECT_EQ(h->camera_reboots(), 0);
  EXPECT_EQ(volumes.files_created(), 0);
  ASSERT_EQ(h->blocks_received().size(), 1u);  // 0x103 asked as type 3: current
  EXPECT_EQ(h->blocks_received()[0].bytes, pattern(20, 1));
  EXPECT_NE(log_text().find("    Block Type[258] Version Check...  Downloading...\n"
                            "    Downloading Block Type[258]...\n      Preparing for download...done.\n"),
            std::string::npos);
  // The log prints the full type, 259 for 0x103, although the question to the headset used only
  // its low byte 3.
  EXPECT_NE(log_text().find("    Block Type[259] Version Check... Version is same\n"), std::string::npos);
}

// Blocks are handled one after the other, each from download to result. A result of 0 is a failure
// and ends the run before the second block, although the apply command itself was accepted.
TEST_F(block_test, FailedApplyReportsItsResultAndStopsTheRun) {
  auto h = headset(kPid);
  h->apply_result = 0;
  auto container =
      block_container(kPid, {typed_block(0, false, {}, pattern(20, 1)), typed_block(1, false, {}, pattern(20, 2))});
  EXPECT_EQ(update(update_firmware_hd36, kPid, container), kErrUpdateFailure);
  EXPECT_NE(log_text().find("done\nresult [0]\n"), std::string::npos);
  EXPECT_EQ(h->blocks_received().size(), 1u);  // the later block is not looked at
  EXPECT_EQ(bus.open_handles(), 0);
}

// How a member reacts when the apply command fails. An empty debug_line demands an empty debug
// channel, not merely that one line is missing.
struct apply_case {
  const char* name;
  update_fn update;
  bool unanswered;  // the apply command gets no answer (-6)
  bool refused;     // the apply command is refused (-2)
  int expected;
  const char* debug_line;
};

class block_apply_answers : public block_test, public ::testing::WithParamInterface<apply_case> {};

TEST_P(block_apply_answers, TreatTheApplyAnswerAsTheMemberSays) {
  const apply_case c = GetParam();
  auto h = headset(kPid);
  h->apply_unanswered = c.unanswered;
  // Only the apply command is refused, so the version check and the download before it still
  // succeed.
  if (c.refused) h->headset_faults().refuse_command = ENTER_LOADER_MODE;
  EXPECT_EQ(update(c.update, kPid, block_container(kPid, {typed_block(0, false, {}, pattern(20, 1))})), c.expected);
  // A count is used because hd_38 also writes its start line to the debug channel, so the whole
  // text would not equal the one line.
  if (c.debug_line[0])
    EXPECT_EQ(count_of(debug_text(), c.debug_line), 1);
  else
    EXPECT_EQ(debug_text(), "");
  EXPECT_EQ(bus.open_handles(), 0);
}

// The members differ in which answers they tolerate. hd_36 returns both errors. hd_38 writes both
// to the debug channel but goes on after -6, since a restarting headset may not answer, and gives
// up only on -2.
INSTANTIATE_TEST_SUITE_P(
    members, block_apply_answers,
    ::testing::Values(
        // hd_35 goes on whatever the answer; the refused apply restarts nothing, so its result is 0.
        apply_case{"hd35_unanswered", update_firmware_hd35, true, false, kOk, ""},
        apply_case{"hd35_refused", update_firmware_hd35, false, true, kErrUpdateFailure, ""},
        apply_case{"hd36_unanswered", update_firmware_hd36, true, false, kErrRead, ""},
        apply_case{"hd36_refused", update_firmware_hd36, false, true, kErrUnsupportedCommand, ""},
        apply_case{"hd38_unanswered", update_firmware_hd38, true, false, kOk,
                   "[Q4M update] ENTER_LOADER_MODE err=-6\n"},
        apply_case{"hd38_refused", update_firmware_hd38, false, true, kErrUnsupportedCommand,
                   "[Q4M update] ENTER_LOADER_MODE err=-2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same update runs through hd_36 and then hd_35 on one virtual clock. If the first took 4000
// ms, the second must take exactly 4500 ms; virtual time is what allows the exact comparison.
TEST_F(block_test, Hd35WaitsHalfASecondAfterTheApply) {
  auto h = headset(kPid);
  h->apply_restart_ms = 1000;
  // Left unchecked, so the second run sends the block again and both runs do the same work.
  auto container = block_container(kPid, {typed_block(0, false, {}, pattern(20, 1))});
  ASSERT_EQ(update(update_firmware_hd36, kPid, container), kOk);
  const std::int64_t hd36 = elapsed_ms();
  ASSERT_EQ(update(update_firmware_hd35, kPid, container), kOk);
  EXPECT_EQ(elapsed_ms() - hd36, hd36 + 500);
}

TEST_F(block_test, Hd38ResultErrorGoesToTheDebugChannel) {
  auto h = headset(kPid);
  // The apply itself succeeds here; the question for its result is what the headset refuses.
  h->headset_faults().refuse_command = COMMAND_GET_DFU_RESULT;
  EXPECT_EQ(update(update_firmware_hd38, kPid, block_container(kPid, {typed_block(0, false, {}, pattern(20, 1))})),
            kErrUnsupportedCommand);
  EXPECT_EQ(debug_text(), "[kq2 update] Update Start\n[Q4M update] COMMAND_GET_DFU_RESULT err=-2\n");
  EXPECT_EQ(log_text().find("[Q4M"), std::string::npos);
}

// The wait for the restarted headset prints dots and is bounded. The two searches together fix
// their number: at least 115 follow the heading, and not 116.
TEST_F(block_test, HeadsetThatNeverComesBackIsGivenUp) {
  auto h = headset(kPid);
  h->headset_faults().never_returns = true;
  EXPECT_EQ(update(update_firmware_hd36, kPid, block_container(kPid, {typed_block(0, false, {}, pattern(20, 1))})),
            kErrDeviceNotFound);
  EXPECT_NE(log_text().find("  Applying firmware..." + std::string(115, '.')), std::string::npos);
  EXPECT_EQ(log_text().find("  Applying firmware..." + std::string(116, '.')), std::string::npos);
}

// The headset is looked for even when the container has nothing for it: the run succeeds while it
// is plugged in and reports it missing once it is unplugged. In neither case does a command go
// out.
TEST_F(block_test, ContainerWithoutBlocksOpensTheHeadsetAndSendsNothing) {
  auto h = headset(kPid);
  container_spec none;
  none.product_id = kPid;
  none.force_extended_table = true;
  const auto bytes = build_container(none);
  const fs::path path = dir / "empty.img";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the update reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  firmware_source source;
  // The source keeps only a pointer to the characters, so this string has to live as long as the
  // source is used.
  const std::string p = path.string();
  source.file_path = p.c_str();
  EXPECT_EQ(update_firmware_hd36(kPid, &source), kOk);
  EXPECT_EQ(h->commands_received(), 0);
  bus.unplug(h.get());
  EXPECT_EQ(update_firmware_hd36(kPid, &source), kErrPrimaryNotFound);
}

// The container is judged before the first command goes out. A foreign product id, a damaged byte
// and an unreadable file give the same code, so a caller cannot tell them apart by it.
TEST_F(block_test, RefusedContainersNeverReachTheHeadset) {
  auto h = headset(kPid);
  const auto good = block_container(kPid, {typed_block(0, false, {}, pattern(20, 1))});
  EXPECT_EQ(update(update_firmware_hd36, kPid, block_container(kPid + 1, {typed_block(0, false, {}, pattern(20, 1))})),
            kErrProductMismatch);
  auto damaged = good;
  // The last byte belongs to the data of the last block, so flipping one bit leaves the tables
  // intact and only the digest no longer fits.
  damaged.back() ^= 1;
  EXPECT_EQ(update(update_firmware_hd36, kPid, damaged), kErrProductMismatch);
  firmware_source missing;
  missing.file_path = "no-such-container.img";
  EXPECT_EQ(update_firmware_hd36(kPid, &missing), kErrProductMismatch);

  // 256 blocks: the byte count would say 0 and the records would be read from the table.
  std::vector<block_spec> many;
  for (int i = 0; i < 256; ++i) many.push_back(typed_block(0, false, {}, {static_cast<std::uint8_t>(i)}));
  EXPECT_EQ(update(update_firmware_hd36, kPid, block_container(kPid, many)), kErrInvalidFirmware);
  // Holds for all the refusals above together, since they share this one headset.
  EXPECT_EQ(h->commands_received(), 0);
  bus.unplug(h.get());
  // The container is in order this time, so the missing headset is what gets reported.
  EXPECT_EQ(update(update_firmware_hd36, kPid, good), kErrPrimaryNotFound);
}

// 255 blocks, the most the count byte holds, are all looked at.
TEST_F(block_test, ContainerOfTwoHundredFiftyFiveBlocksIsTaken) {
  auto h = headset(kPid);
  std::vector<block_spec> many;
  for (int i = 0; i < 255; ++i) many.push_back(typed_block(0, true, kDeviceVersion, {static_cast<std::uint8_t>(i)}));
  EXPECT_EQ(update(update_firmware_hd36, kPid, block_container(kPid, many)), kOk);
  // One version question per block and nothing else, because each record is checked and current.
  EXPECT_EQ(h->commands_received(), 255);
  EXPECT_TRUE(h->blocks_received().empty());
}

// The container's 32-bit product field is compared by its low 16 bits.
TEST_F(block_test, ProductFieldCountsByItsLowSixteenBits) {
  auto h = headset(kPid);
  const auto block = pattern(20, 1);
  // The field holds 0x14510; its low 16 bits are 0x4510, which is the product id.
  EXPECT_EQ(update(update_firmware_hd36, kPid, block_container(0x10000u | kPid, {typed_block(0, false, {}, block)})),
            kOk);
  ASSERT_EQ(h->blocks_received().size(), 1u);
  EXPECT_EQ(h->blocks_received()[0].bytes, block);
}

// Field offsets of extended record i in a container of n blocks.
std::size_t record_field(std::size_t n, std::size_t i, std::size_t field) {
  return static_cast<std::size_t>(extended_record_offset(n, i)) + field;
}

TEST_F(block_test, ExtendedRecordOutsideTheContainerIsInvalid) {
  auto h = headset(kPid);
  auto container =
      block_container(kPid, {typed_block(0, false, {}, pattern(20, 1)), typed_block(1, false, {}, pattern(20, 2))});
  // A size this large wraps when it is added to an offset in 32 bits: 0x100 + 0xFFFFFFF0 gives
  // 0xF0, which would seem to lie inside. The bounds check must therefore not rest on such a sum.
  put_u32_le(container, record_field(2, 1, 12), 0xFFFFFFF0u);
  EXPECT_EQ(update(update_firmware_hd36, kPid, container), kErrInvalidFirmware);
  EXPECT_EQ(h->blocks_received().size(), 1u);  // the first block went before the second was looked at
}

// The extended record, not the block entry, says what is sent: bytes the digests do not cover.
TEST_F(block_test, ExtendedRecordNamesTheBytesThatAreSent) {
  auto h = headset(kPid);
  const auto first = pattern(20, 1), second = pattern(30, 2);
  auto container = block_container(kPid, {typed_block(0, false, {}, first), typed_block(1, false, {}, second)});
  // The data of the last block ends the container, so its offset is the total size less its own 30
  // bytes.
  const std::uint32_t second_offset = static_cast<std::uint32_t>(container.size() - second.size());
  // Record 0 now points at the second block's bytes, while its entry in the block table still
  // describes the first 20.
  put_u32_le(container, record_field(2, 0, 8), second_offset);
  put_u32_le(container, record_field(2, 0, 12), 30);
  ASSERT_EQ(update(update_firmware_hd36, kPid, container), kOk);
  EXPECT_EQ(h->blocks_received().at(0).bytes, second);
}

// A camera member also takes a container without a camera block, here read from disk and not from
// memory.
TEST_F(block_test, UpdatesFromAFileAsFromMemory) {
  auto h = headset(kPid);
  const auto main_fw = pattern(500, 9);
  const auto bytes = block_container(kPid, {typed_block(0, true, {5, 0, 2, 0, 0}, main_fw)});
  const fs::path path = dir / "fw.img";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  firmware_source source;
  const std::string p = path.string();
  source.file_path = p.c_str();
  ASSERT_EQ(update_firmware_hd37(kPid, &source), kOk);
  EXPECT_EQ(h->blocks_received().at(0).bytes, main_fw);
}

}  // namespace
}  // namespace zr::testing
