// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/link.hpp"
#include "link_fixture.hpp"

namespace zr::test {
namespace {

using emu::collection;

const collection kVendor{0xFF00, 1};
const collection kKeyboard{0x0001, 0x0006};
const collection kOtherVendorUsage{0xFF00, 2};

class Discovery : public LinkTest {};

TEST_F(Discovery, NothingConnected) {
  EXPECT_EQ(find_any_product(), 0);
  char path[kPathSize];
  std::memset(path, 'X', sizeof path);
  EXPECT_EQ(find_device_path(path, kZr1), 0);
  EXPECT_EQ(std::string(path, sizeof path), std::string(kPathSize, 'X'));
  EXPECT_EQ(list_device_paths(nullptr, kZr1), 0);
  EXPECT_EQ(open_product(kZr1), nullptr);
}

TEST_F(Discovery, ScanSkipsEveryCompanionAndStopsAtFirstHit) {
  for (std::uint16_t pid : kCompanionProductIds) plug_scripted(pid);
  EXPECT_EQ(find_any_product(), 0);

  plug_scripted(0x5410);
  plug_scripted(0x5420);
  spy_.opens = 0;
  EXPECT_EQ(find_any_product(), 0x5410);
  EXPECT_EQ(spy_.opens, 1);  // companions are skipped before probing; the headset after it is never opened

  // Another maker's device never counts.
  bus_.plug(std::make_shared<emu::scripted_device>(static_cast<std::uint16_t>(kVendorId + 1), 0x1111));
  EXPECT_EQ(find_any_product(), 0x5410);
  EXPECT_TRUE(is_companion_product(0x33F0));
  EXPECT_FALSE(is_companion_product(0x5410));
}

TEST_F(Discovery, ScanAppliesNoUsageFilterButLookupsDo) {
  // Only a non-vendor collection: the scan reports it, the lookups do not.
  plug_scripted(0x5420, "/dev/hidraw-kbd", {kKeyboard, kOtherVendorUsage});
  EXPECT_EQ(find_any_product(), 0x5420);
  EXPECT_EQ(find_device_path(nullptr, 0x5420), 0);
  EXPECT_EQ(list_device_paths(nullptr, 0x5420), 0);

  // A headset whose vendor collection comes second is found on it.
  plug_scripted(kZr1, "/dev/hidraw-zr1", {kKeyboard, kVendor});
  char path[kPathSize] = {};
  EXPECT_EQ(find_device_path(path, kZr1), 1);
  EXPECT_STREQ(path, "/dev/hidraw-zr1");
  EXPECT_EQ(list_device_paths(nullptr, kZr1), 1);
}

TEST_F(Discovery, TwoHeadsetsOfOneProduct) {
  plug_scripted(kZr1, "/dev/hidraw-a");
  plug_scripted(kZr1, "/dev/hidraw-b");
  char path[kPathSize] = {};
  ASSERT_EQ(find_device_path(path, kZr1), 1);
  EXPECT_STREQ(path, "/dev/hidraw-a");

  char paths[kMaxListedPaths * kPathSize] = {};
  ASSERT_EQ(list_device_paths(paths, kZr1), 2);
  EXPECT_STREQ(paths, "/dev/hidraw-a");
  EXPECT_STREQ(paths + kPathSize, "/dev/hidraw-b");
  EXPECT_EQ(list_device_paths(nullptr, kZr1), 2);
}

TEST_F(Discovery, ListStopsAtTen) {
  for (int i = 0; i < 12; ++i) plug_scripted(kZr1);
  char paths[kMaxListedPaths * kPathSize + 1];
  paths[kMaxListedPaths * kPathSize] = '#';  // the byte behind the list stays untouched
  EXPECT_EQ(list_device_paths(paths, kZr1), 10);
  EXPECT_EQ(paths[kMaxListedPaths * kPathSize], '#');
  for (int i = 0; i < 10; ++i) EXPECT_NE(paths[i * kPathSize], '\0') << i;
}

TEST_F(Discovery, LongPathIsCutTo259) {
  const std::string long_path = "/dev/" + std::string(300, 'p');
  plug_scripted(kZr1, long_path);
  char path[kPathSize + 1];
  path[kPathSize] = '#';
  ASSERT_EQ(find_device_path(path, kZr1), 1);
  EXPECT_EQ(std::strlen(path), 259u);
  EXPECT_EQ(std::string(path), long_path.substr(0, 259));
  EXPECT_EQ(path[kPathSize], '#');
}

TEST_F(Discovery, UnopenableInterfaceIsSkipped) {
  plug_scripted(kZr1, "/dev/hidraw-a");
  plug_scripted(kZr1, "/dev/hidraw-b");
  spy_.opens = 0;
  spy_.fail_open_number = 1;  // the probe of the first headset fails
  char path[kPathSize] = {};
  ASSERT_EQ(find_device_path(path, kZr1), 1);
  EXPECT_STREQ(path, "/dev/hidraw-b");
}

TEST_F(Discovery, OpenDeviceHandlesCountsPathsNotOpens) {
  plug_scripted(kZr1, "/dev/hidraw-a");
  plug_scripted(kZr1, "/dev/hidraw-b");
  spy_.opens = 0;
  spy_.fail_open_number = 4;  // two probes, then the second real open fails
  // Slots behind the count are the caller's and stay as they were.
  hid_handle untouched = reinterpret_cast<hid_handle>(&spy_);
  hid_handle handles[kMaxListedPaths] = {};
  for (hid_handle& h : handles) h = untouched;
  ASSERT_EQ(open_device_handles(handles, kZr1), 2);
  EXPECT_NE(handles[0], nullptr);
  EXPECT_EQ(handles[1], nullptr);
  for (int i = 2; i < kMaxListedPaths; ++i) EXPECT_EQ(handles[i], untouched) << i;
  EXPECT_EQ(spy_.opens, 4);
  EXPECT_EQ(bus_.open_handles(), 1);  // probes are closed; the caller owns what was opened
  for (int i = 0; i < 2; ++i) current_hid().close(handles[i]);
  EXPECT_EQ(bus_.open_handles(), 0);
}

TEST_F(Discovery, OpenProductOpensTheVendorCollection) {
  plug_scripted(kZr1);
  {
    device_handle h(open_product(kZr1));
    EXPECT_TRUE(h);
    EXPECT_EQ(bus_.open_handles(), 1);
  }
  EXPECT_EQ(bus_.open_handles(), 0);
  EXPECT_EQ(open_product(0x9999), nullptr);
  EXPECT_EQ(find_device_path(nullptr, 0), 0);
}

}  // namespace
}  // namespace zr::test
