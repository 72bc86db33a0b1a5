// SPDX-License-Identifier: GPL-3.0-or-later
// The removable-volume service: mount table parsing and the platform's file writer.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/volumes.hpp"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;

TEST(removable_mounts, KeepsTheRootMountOfEachRemovableDeviceInBytewiseOrder) {
  const std::string mountinfo =
      "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
      "40 22 8:17 / /media/user/SD\\040CARD rw,nosuid shared:20 - vfat /dev/sdb1 rw\n"
      "41 22 8:33 / /media/user/CAM rw,nosuid shared:21 - vfat /dev/sdc1 rw\n"
      "42 22 8:33 / /mnt/again rw shared:21 - vfat /dev/sdc1 rw\n"
      "43 22 8:49 /sub /mnt/bind rw shared:22 - vfat /dev/sdd1 rw\n"
      "44 22 8:49 / /media/user/Back\\134slash rw shared:22 - vfat /dev/sdd1 rw\n"
      "garbage line\n"
      "45 22 x:1 / /media/user/odd rw - vfat /dev/odd rw";
  const auto removable = [](unsigned major, unsigned minor) { return major == 8 && minor != 2; };
  EXPECT_EQ(removable_mounts_from_mountinfo(mountinfo, removable),
            (std::vector<std::string>{"/media/user/Back\\slash", "/media/user/CAM", "/media/user/SD CARD"}));
  EXPECT_TRUE(removable_mounts_from_mountinfo(mountinfo, [](unsigned, unsigned) { return false; }).empty());
}

class system_volumes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("zr-volumes-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  volume_service& service = system_volume_service();
};

TEST_F(system_volumes, WritesFlushesAndRemovesAFile) {
  const std::string path = (dir / "QTRLX.BRN").string();
  int error = 0;
  auto file = service.create_file(path, error);
  ASSERT_NE(file, nullptr) << error;
  const std::uint8_t data[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(file->write(data, sizeof data, error), 5);
  EXPECT_TRUE(file->finish(error));
  EXPECT_EQ(fs::file_size(path), 5u);
  EXPECT_TRUE(service.directory_exists(dir.string()));
  EXPECT_FALSE(service.directory_exists(path));
  EXPECT_TRUE(service.remove_file(path));
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(system_volumes, RefusesToWriteThroughASymbolicLink) {
  const fs::path target = dir / "target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, dir / "link");
  int error = 0;
  EXPECT_EQ(service.create_file((dir / "link").string(), error), nullptr);
  EXPECT_EQ(error, ELOOP);
  EXPECT_EQ(fs::file_size(target), 4u);
  EXPECT_EQ(service.create_file((dir / "missing" / "f").string(), error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

TEST_F(system_volumes, ListsOnlyMountedRemovableVolumes) {
  // Whatever this machine has mounted, every listed root exists and the list is sorted.
  const auto roots = service.removable_volumes();
  EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end()));
  for (const auto& r : roots) EXPECT_TRUE(service.directory_exists(r)) << r;
}

}  // namespace
}  // namespace zr::testing
