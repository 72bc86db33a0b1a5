// SPDX-License-Identifier: GPL-3.0-or-later
// The camera steps of hd_37, hd_39 and hd_40: switching the camera on, finding its disk, the
// camera file in both variants, and the name and write checks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "block_fixture.hpp"
#include "device/result_codes.hpp"
#include "families/block/camera.hpp"

namespace zr::testing {
namespace {

constexpr std::uint16_t kPid = 0x4520;
constexpr version5 kMain{3, 0, 2, 0, 0};
constexpr version5 kCamera{4, 0, 2, 0, 0};

// The container holds nothing but the camera block, at 4.0 against the headset's 1.0. It therefore
// counts as out of date, and the camera steps run without HID downloads around them.
class camera_test : public block_test {
 protected:
  std::vector<std::uint8_t> camera_fw = pattern(5000, 3);

  std::vector<std::uint8_t> camera_container(const std::string& name = "CAMFW.BIN", bool check = true) {
    return block_container(kPid, {typed_block(2, check, kCamera, camera_fw, name)});
  }
};

// The camera is switched on before the version check, so its failure shows in the log by the
// missing check heading. The eleven rounds take about a second each on the virtual clock, and the
// division drops the remainder.
TEST_F(camera_test, CameraThatNeverComesOnFailsAfterElevenRounds) {
  auto h = headset(kPid);
  h->camera_never_on = true;
  EXPECT_EQ(update(update_firmware_hd37, kPid, camera_container()), kErrCameraOn);
  EXPECT_EQ(elapsed_ms() / 1000, 11);
  EXPECT_EQ(volumes.files_created(), 0);
  EXPECT_EQ(log_text().find("  Block Version Check...\n"), std::string::npos);
  EXPECT_EQ(bus.open_handles(), 0);
}

// The file is already copied and the reboot requested when the camera fails to go off. The single
// reboot shows there is no second try, and the block is not applied.
TEST_F(camera_test, CameraThatNeverGoesOffIsARebootFailure) {
  auto h = headset(kPid);
  h->camera_never_off = true;
  EXPECT_EQ(update(update_firmware_hd39, kPid, camera_container()), kErrCameraReboot);
  EXPECT_EQ(h->camera_reboots(), 1);
  EXPECT_TRUE(h->applies().empty());
}

// The disk disappears only with the reboot, so the copied file is complete although the update
// fails.
TEST_F(camera_test, DiskThatNeverComesBackIsGivenUpAfterTwoMinutes) {
  auto h = headset(kPid);
  h->disk_never_returns = true;
  EXPECT_EQ(update(update_firmware_hd37, kPid, camera_container()), kErrCameraDisk);
  EXPECT_EQ(file_bytes(camera_root() / "QTRLX.BRN"), camera_fw);
  const std::string log = log_text();
  // The wait after the reboot begins here; cutting the log at this point keeps anything printed
  // earlier out of the counts.
  const std::size_t wait = log.find("done.\n      Progress:   0%");
  ASSERT_NE(wait, std::string::npos);
  // 120 scans; the percentage reaches 100 at 96 s and stays there.
  EXPECT_EQ(count_of(log.substr(wait), "\b\b\b\b"), 120);
  // The scans count from 0 and show n * 100 / 96 up to 100, so scans 96 to 119 show 100%, which
  // makes 24.
  EXPECT_EQ(count_of(log.substr(wait), "\b\b\b\b100%"), 120 - 96);
  EXPECT_TRUE(h->applies().empty());
}

// A fixed disk, a disk without DCIM and no disk at all must fail alike, before a file is created
// and before the camera is rebooted.
TEST_F(camera_test, NoCameraDiskBeforeTheCopy) {
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    auto h = headset(kPid);
    emu::emulated_volumes other;
    // Takes the place of the fixture's volumes for this round only, so the handler sees nothing
    // but the disk under test.
    scoped_volume_service guard(other);
    fs::create_directories(dir / ("v" + std::to_string(variant)) / "DCIM");
    const std::string root = (dir / ("v" + std::to_string(variant))).string();
    if (variant == 0) other.add(root, false, true);  // not removable
    if (variant == 1) {
      fs::remove(dir / ("v" + std::to_string(variant)) / "DCIM");
      other.add(root, true, true);  // no DCIM
    }
    h->volumes = &other;
    h->camera_volume = variant == 2 ? -1 : 0;  // variant 2: the camera shows no disk at all
    EXPECT_EQ(update(update_firmware_hd40, kPid, camera_container()), kErrCameraDisk);
    EXPECT_EQ(other.files_created(), 0);
    EXPECT_EQ(h->camera_reboots(), 0);
    // The next round plugs a new headset with the same product id, so the old one must be gone
    // from the bus.
    bus.unplug(h.get());
  }
}

// While the camera is off its block version reads as zeros, so it has to be on before the
// comparison can find the block current. Nothing is written, rebooted or applied afterwards.
TEST_F(camera_test, CameraIsSwitchedOnEvenWhenItsBlockIsCurrent) {
  auto h = headset(kPid);
  h->block_versions[2] = {4, 0, 2, 0, 0};
  ASSERT_FALSE(h->camera_on());
  EXPECT_EQ(update(update_firmware_hd37, kPid, camera_container()), kOk);
  EXPECT_TRUE(h->camera_on());
  EXPECT_EQ(h->camera_reboots(), 0);
  EXPECT_TRUE(h->applies().empty());
  EXPECT_EQ(volumes.files_created(), 0);
}

// The order is that of the paths, not of the calls to add. 00-fixed sorts first but is not
// removable, 0-plain has no DCIM, and a-cam is not mounted at first, so b-cam wins until a-cam
// appears and goes ahead of it.
TEST_F(camera_test, FirstRemovableDiskWithDcimInOrderWins) {
  emu::emulated_volumes set;
  scoped_volume_service guard(set);
  for (const char* name : {"b-cam", "a-cam", "0-plain", "00-fixed"}) fs::create_directories(dir / name);
  fs::create_directories(dir / "b-cam" / "DCIM");
  fs::create_directories(dir / "a-cam" / "DCIM");
  fs::create_directories(dir / "00-fixed" / "DCIM");
  set.add((dir / "b-cam").string());
  set.add((dir / "0-plain").string());
  set.add((dir / "00-fixed").string(), false, true);
  const int late = set.add((dir / "a-cam").string(), true, false);
  // With both arguments 0 the function looks once and returns, without progress output or waiting.
  EXPECT_EQ(find_camera_disk(0, 0), (dir / "b-cam").string());
  set.mount(late, clock.now_ms());
  EXPECT_EQ(find_camera_disk(0, 0), (dir / "a-cam").string());
  EXPECT_EQ(log_text(), "");
  EXPECT_EQ(elapsed_ms(), 0);
}

TEST_F(camera_test, DiskWaitCountsUpAndStopsWhenTheDiskAppears) {
  emu::emulated_volumes set;
  scoped_volume_service guard(set);
  fs::create_directories(dir / "late" / "DCIM");
  const int v = set.add((dir / "late").string(), true, false);
  // Half a second past a full one: looks come once a second, so the disk is found at 31 s and not
  // at 30.5 s.
  set.mount(v, clock.now_ms() + 30'500);
  EXPECT_EQ(find_camera_disk(96, 120), (dir / "late").string());
  EXPECT_EQ(elapsed_ms(), 31'000);
  const std::string text = log_text();
  EXPECT_EQ(text.substr(0, 16), "\b\b\b\b  0%\b\b\b\b  1%");
  // The last step before the find is 30 * 100 / 96 = 31. Finding the disk then jumps to 100%,
  // however early it comes.
  EXPECT_EQ(text.substr(text.size() - 16), "\b\b\b\b 31%\b\b\b\b100%");
}

TEST_F(camera_test, CameraFileIsWrittenInPiecesOfAtMostOneMebibyte) {
  auto h = headset(kPid);
  // Two and a half mebibytes, so the file does not fit in one piece and does not end on a full
  // one.
  camera_fw = pattern(2 * 1048576 + 524288, 4);
  volumes.write_limit = 700'000;  // short writes go on with the rest
  ASSERT_EQ(update(update_firmware_hd37, kPid, camera_container()), kOk);
  EXPECT_EQ(h->camera_firmware(), camera_fw);
  const std::vector<std::size_t> sizes = volumes.write_sizes();
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.front(), 1048576u);
  for (std::size_t s : sizes) EXPECT_LE(s, 1048576u);
  std::size_t total = 0;
  // The recorded sizes are what was asked for, while at most 700000 bytes of each write were
  // taken. Summing the taken part must give the file size, with no byte lost or written twice.
  for (std::size_t s : sizes) total += std::min<std::size_t>(s, 700'000);
  EXPECT_EQ(total, camera_fw.size());
}

// One fault per case. For fail_after, -1 means that writes do not fail and 0 that the first one
// does; the two error fields are 0 when their step succeeds.
struct write_fault {
  const char* name;
  int create_error;
  long long fail_after;
  int finish_error;
  const char* line;
};

class camera_write_faults : public camera_test, public ::testing::WithParamInterface<write_fault> {};

// Whichever step fails, the partial file is removed, the write error is returned and the camera is
// not rebooted, as there is nothing for it to install.
TEST_P(camera_write_faults, LeaveNoPartialFileAndFailTheUpdate) {
  const write_fault f = GetParam();
  auto h = headset(kPid);
  volumes.create_error = f.create_error;
  volumes.fail_after_bytes = f.fail_after;
  volumes.finish_error = f.finish_error;
  EXPECT_EQ(update(update_firmware_hd40, kPid, camera_container()), kErrWrite);
  EXPECT_FALSE(fs::exists(camera_root() / "CAMFW.BIN"));
  const std::string path = (camera_root() / "CAMFW.BIN").string();
  // The "%s" only marks the create case, whose message contains a path that is not known before
  // the test runs.
  const std::string line =
      std::strstr(f.line, "%s") ? std::string("[ERROR] CreateFile failed: ") + path + " (GLE=13)\n" : f.line;
  EXPECT_NE(log_text().find(line), std::string::npos) << log_text();
  EXPECT_EQ(h->camera_reboots(), 0);
  EXPECT_EQ(bus.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(faults, camera_write_faults,
                         ::testing::Values(write_fault{"create", EACCES, -1, 0, "%s"},
                                           write_fault{"write_after_1000", 0, 1000, 0,
                                                       "[ERROR] WriteFile failed (GLE=5)\n"},
                                           write_fault{"write_at_once", 0, 0, 0, "[ERROR] WriteFile failed (GLE=5)\n"},
                                           write_fault{"flush", 0, -1, ENOSPC, "[ERROR] WriteFile failed (GLE=28)\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

class camera_bad_names : public camera_test, public ::testing::WithParamInterface<const char*> {};

TEST_P(camera_bad_names, AreRefusedBeforeTheHeadsetIsOpened) {
  auto h = headset(kPid);
  EXPECT_EQ(update(update_firmware_hd40, kPid, camera_container(GetParam())), kErrInvalidFirmware);
  EXPECT_EQ(h->commands_received(), 0);
  EXPECT_EQ(volumes.files_created(), 0);
  // Seen from the camera root, "../x" would land exactly here.
  EXPECT_FALSE(fs::exists(dir / "x"));
}

// The cases are parent steps, leading separators, an empty name, "." and empty components, a drive
// prefix and control characters. One literal is split in two because "\x01b" would be read as a
// single escape.
INSTANTIATE_TEST_SUITE_P(names, camera_bad_names,
                         ::testing::Values("../x", "..\\x", "", "\\x", "/x", "a\\..\\b", "a\\.\\b", "a\\\\b", "a\\",
                                           "C:x",
                                           "a\x01"
                                           "b",
                                           "a\x1f", "a\x7f"));

TEST_F(camera_test, NameFieldWithoutTerminatorIsRefused) {
  auto h = headset(kPid);
  auto container = camera_container(std::string(143, 'a'));
  const std::size_t field = static_cast<std::size_t>(extended_record_offset(1, 0)) + kExtendedFileNameOffset;
  // Fills the field to its last byte, terminator included, so reading it as a plain C string would
  // run past the record.
  std::memset(container.data() + field, 'a', kExtendedRecordSize - kExtendedFileNameOffset);
  EXPECT_EQ(update(update_firmware_hd40, kPid, container), kErrInvalidFirmware);
  EXPECT_EQ(h->commands_received(), 0);
}

// Backslashes in the record become directory separators on the disk, while the log keeps the
// record's own spelling.
TEST_F(camera_test, RelativeNameWithSeparatorsLandsInsideTheDisk) {
  auto h = headset(kPid);
  fs::create_directories(camera_root() / "FW");
  h->camera_file_name = "FW/CAM.BIN";
  ASSERT_EQ(update(update_firmware_hd40, kPid, camera_container("FW\\CAM.BIN")), kOk);
  EXPECT_EQ(file_bytes(camera_root() / "FW" / "CAM.BIN"), camera_fw);
  EXPECT_EQ(h->camera_firmware(), camera_fw);
  EXPECT_NE(log_text().find("      Preparing for download[FW\\CAM.BIN]..."), std::string::npos);

  // A space is an ordinary character of a name; only control characters are refused.
  h->camera_file_name = "CAM FW.BIN";
  ASSERT_EQ(update(update_firmware_hd40, kPid, camera_container("CAM FW.BIN")), kOk);
  EXPECT_EQ(file_bytes(camera_root() / "CAM FW.BIN"), camera_fw);

  const std::string longest(143, 'n');
  h->camera_file_name = longest;
  EXPECT_EQ(update(update_firmware_hd40, kPid, camera_container(longest)), kOk);
  EXPECT_EQ(file_bytes(camera_root() / longest), camera_fw);
}

// A name is checked only where it is used, so a bad one elsewhere must not block the update.
TEST_F(camera_test, UnusedNameFieldsNeverRefuseAContainer) {
  auto h = headset(kPid);
  // Variant A names its file itself; hd_40 uses only the camera block's name.
  EXPECT_EQ(update(update_firmware_hd37, kPid, camera_container("../x")), kOk);
  EXPECT_EQ(file_bytes(camera_root() / "QTRLX.BRN"), camera_fw);
  h->camera_file_name = "CAMFW.BIN";
  // Neither block is checked against the device, so the update just done cannot make this run skip
  // them.
  auto container = block_container(kPid, {typed_block(1, false, {}, pattern(40, 1), "../x"),
                                          typed_block(2, false, kCamera, camera_fw, "CAMFW.BIN")});
  EXPECT_EQ(update(update_firmware_hd40, kPid, container), kOk);
  EXPECT_EQ(file_bytes(camera_root() / "CAMFW.BIN"), camera_fw);
}

TEST(camera_relative_path, JoinsComponentsWithSlashes) {
  extended_record rec;
  const char name[] = "DIR\\SUB/FILE.BIN";
  // The size includes the terminating zero, so the name ends correctly whatever the record held
  // before.
  std::memcpy(rec.raw.data() + kExtendedFileNameOffset, name, sizeof name);
  EXPECT_EQ(camera_relative_path(rec), "DIR/SUB/FILE.BIN");
}

}  // namespace
}  // namespace zr::testing
