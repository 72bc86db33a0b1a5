// SPDX-License-Identifier: GPL-3.0-or-later
// Each interface's port through the real Windows backend: the location path of its device node
// or of the nearest parent that has one, as the fake's set-up and configuration services give it.
#include <string>
#include <vector>

#include "device/port_filter.hpp"
#include "emulator/scripted_device.hpp"
#include "windows_hid_fixture.hpp"

namespace zr::testing {
namespace {

using emu::collection;
using emu::scripted_device;

constexpr std::uint16_t kHeadset = 0x5410;
const std::wstring kHub = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)";

struct location_case {
  const char* name;
  interface_spec spec;
  std::string port;
};

interface_spec on_parent(std::vector<std::wstring> paths) {
  interface_spec s;
  s.parent_location_paths = std::move(paths);
  return s;
}

interface_spec on_collection(std::vector<std::wstring> paths) {
  interface_spec s = on_parent(std::move(paths));
  s.location_on_collection = true;
  return s;
}

class windows_ports : public windows_hid_test, public ::testing::WithParamInterface<location_case> {};

TEST_P(windows_ports, ThePortIsTheDevicesFirstLocationPath) {
  const location_case& c = GetParam();
  hid.add(std::make_shared<scripted_device>(kVendorId, kHeadset), c.spec);
  const std::vector<hid_interface_info> listed = backend.enumerate(kVendorId, kHeadset);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].port, c.port);
}

INSTANTIATE_TEST_SUITE_P(Locations, windows_ports,
                         ::testing::Values(
                             // A composite device's interface: its device's path, the ACPI form after it unread.
                             location_case{"composite_interface_on_the_parent",
                                           on_parent({kHub + L"#USB(3)#USBMI(0)",
                                                      L"ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)"}),
                                           "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"},
                             location_case{"device_on_the_parent", on_parent({kHub + L"#USB(3)"}),
                                           "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"},
                             location_case{"on_the_collection_itself", on_collection({kHub + L"#USB(4)"}),
                                           "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(4)"},
                             location_case{"no_node_says", interface_spec{}, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every collection of a device has its port, and a port filter takes the headset on its own
// port and the module behind its hub, never the other headset of the product.
TEST_F(windows_hid_test, APortFilterTakesItsHeadsetAndTheModuleBehindIt) {
  const collection vendor{0xFF00, 1}, consumer{0x000C, 1};
  const std::string first = hid.add(std::make_shared<scripted_device>(kVendorId, kHeadset, "", std::vector{vendor}),
                                    on_parent({kHub + L"#USB(1)#USBMI(0)"}));
  const std::string second =
      hid.add(std::make_shared<scripted_device>(kVendorId, kHeadset, "", std::vector{consumer, vendor}),
              on_parent({kHub + L"#USB(3)#USBMI(0)"}));
  const std::string module =
      hid.add(std::make_shared<scripted_device>(kVendorId, 0x3220), on_parent({kHub + L"#USB(3)#USB(1)"}));

  std::vector<std::string> ports;
  for (const hid_interface_info& i : backend.enumerate(kVendorId, kHeadset)) ports.push_back(i.port);
  EXPECT_EQ(ports, (std::vector<std::string>{"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1)",
                                             "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)",
                                             "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"}));

  port_filter filter("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)");
  scoped_port_filter guard(filter);
  char path[kPathSize] = {};
  ASSERT_EQ(find_device_path(path, kHeadset), 1);
  EXPECT_EQ(path, second);
  ASSERT_EQ(find_device_path(path, 0x3220), 1);
  EXPECT_EQ(path, module);
  EXPECT_EQ(list_device_paths(nullptr, kHeadset), 1);
  EXPECT_EQ(hid.traffic(first).probes, 1 + 1 + 1 + 1);  // each enumeration's own probe, never a lookup's
}

}  // namespace
}  // namespace zr::testing
