// SPDX-License-Identifier: GPL-3.0-or-later
// Discovery through the real Windows backend: which interfaces the four lookups take, and
// those the enumeration skips while it goes on with the next.
#include <cstring>
#include <vector>

#include "emulator/scripted_device.hpp"
#include "platform/platform_services.hpp"
#include "windows_hid_fixture.hpp"

namespace zr::testing {
namespace {

using emu::collection;
using emu::scripted_device;

constexpr std::uint16_t kHeadset = 0x5410;
constexpr std::uint16_t kOther = 0x5420;
constexpr std::uint16_t kOtherVendor = 0x1209;
constexpr collection kVendor{0xFF00, 1};
constexpr collection kConsumer{0x000C, 1};
constexpr collection kVendorUsage2{0xFF00, 2};

struct device_case {
  std::uint16_t product = kHeadset;
  std::vector<collection> collections = {kVendor};
  interface_spec spec = {};
  std::uint16_t vendor = kVendorId;
};

struct discovery_case {
  const char* name;
  std::vector<device_case> devices;
  std::uint16_t any_product;  // find_any_product
  std::uint16_t looked_up;    // the product the lookups ask for
  int found_device;           // the device whose vendor collection find_device_path names (-1: none)
  int listed;                 // list_device_paths
};

class discovery : public windows_hid_test, public ::testing::WithParamInterface<discovery_case> {};

TEST_P(discovery, FiltersVendorProductAndCollectionAndSkipsWhatCannotBeRead) {
  const auto& c = GetParam();
  std::vector<std::string> paths;
  for (const device_case& d : c.devices)
    paths.push_back(hid.add(std::make_shared<scripted_device>(d.vendor, d.product, "", d.collections), d.spec));

  EXPECT_EQ(find_any_product(), c.any_product);
  char path[kPathSize];
  std::memset(path, 'x', sizeof path);
  ASSERT_EQ(find_device_path(path, c.looked_up), c.found_device >= 0 ? 1 : 0);
  if (c.found_device >= 0) {
    EXPECT_STREQ(path, paths.at(static_cast<std::size_t>(c.found_device)).c_str());
  } else {
    EXPECT_EQ(path[0], 'x');  // untouched
  }
  EXPECT_EQ(find_device_path(nullptr, c.looked_up), c.found_device >= 0 ? 1 : 0);
  EXPECT_EQ(list_device_paths(nullptr, c.looked_up), c.listed);
  std::vector<char> list(kMaxListedPaths * kPathSize, 'x');
  ASSERT_EQ(list_device_paths(list.data(), c.looked_up), c.listed);
  if (c.listed > 0 && c.found_device >= 0) {
    EXPECT_STREQ(list.data(), paths.at(static_cast<std::size_t>(c.found_device)).c_str());
  }
}

interface_spec failing(bool interface_spec::*what) {
  interface_spec s;
  s.*what = true;
  return s;
}

std::vector<device_case> headsets(int n) { return std::vector<device_case>(static_cast<std::size_t>(n)); }

// An interface that cannot be read is skipped by every lookup, and the next one is still seen.
std::vector<device_case> skipped_first(bool interface_spec::*what) {
  return {{kOther, {kVendor}, failing(what)}, {}, {kOther}};
}

INSTANTIATE_TEST_SUITE_P(
    WindowsHid, discovery,
    ::testing::Values(
        discovery_case{"vendor_collection", {{}}, kHeadset, kHeadset, 0, 1},
        discovery_case{"no_headset", {}, 0, kHeadset, -1, 0},
        discovery_case{"only_a_companion", {{0x3220}}, 0, 0x3220, 0, 1},
        // Each collection is an interface of its own; only 0xFF00/1 is the channel.
        discovery_case{
            "several_collections", {{kHeadset, {kConsumer, kVendorUsage2, kVendor}}}, kHeadset, kHeadset, 0, 1},
        discovery_case{"no_vendor_collection", {{kHeadset, {kConsumer, kVendorUsage2}}}, kHeadset, kHeadset, -1, 0},
        // The consumer interface of another product is the scan's first hit, which takes any usage.
        discovery_case{"consumer_first", {{kOther, {kConsumer}}, {}}, kOther, kHeadset, 1, 1},
        discovery_case{"other_vendor_first", {{0x7001, {kVendor}, {}, kOtherVendor}, {}}, kHeadset, kHeadset, 1, 1},
        discovery_case{"two_headsets", headsets(2), kHeadset, kHeadset, 0, 2},
        discovery_case{"eleven_headsets", headsets(11), kHeadset, kHeadset, 0, 10},
        discovery_case{"detail_fails", skipped_first(&interface_spec::detail_fails), kHeadset, kOther, 2, 1},
        discovery_case{"open_fails", skipped_first(&interface_spec::open_fails), kHeadset, kOther, 2, 1},
        discovery_case{"attributes_fail", skipped_first(&interface_spec::attributes_fail), kHeadset, kOther, 2, 1},
        discovery_case{"preparsed_data_fails", skipped_first(&interface_spec::preparsed_data_fails), kHeadset, kOther,
                       2, 1},
        discovery_case{"caps_fail", skipped_first(&interface_spec::caps_fail), kHeadset, kOther, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the set of interfaces nothing is found, and no path is opened.
TEST_F(windows_hid_test, NoInterfaceSetFindsNothing) {
  const std::string path = hid.add(model<scripted_device>(kHeadset));
  hid.fail_class_devs(true);
  EXPECT_EQ(find_any_product(), 0);
  EXPECT_EQ(find_device_path(nullptr, kHeadset), 0);
  EXPECT_EQ(list_device_paths(nullptr, kHeadset), 0);
  EXPECT_EQ(hid.traffic(path).probes, 0);
}

// The program's services put this backend in place, on the system's own functions.
TEST(WindowsHidServices, ThePlatformServicesInstallTheWindowsBackend) {
  hid_backend* before = &current_hid();
  install_platform_services();
  hid_backend* installed = &current_hid();
  set_hid_backend(before);
  EXPECT_NE(dynamic_cast<windows_hid_backend*>(installed), nullptr);
}

// The system's own set-up and HID services (Wine's here): whatever they list is of the vendor
// asked for, and a path that is not there opens nothing.
TEST(WindowsHidServices, TheSystemsServicesListOnlyTheVendorAskedFor) {
  windows_hid_backend system;
  for (const hid_interface_info& info : system.enumerate(kVendorId, 0)) EXPECT_EQ(info.vendor_id, kVendorId);
  EXPECT_EQ(system.open("\\\\?\\hid#vid_0000&pid_0000#0#{4d1e55b2-f16f-11cf-88cb-001111000030}"), nullptr);
}

}  // namespace
}  // namespace zr::testing
