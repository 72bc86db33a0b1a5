// SPDX-License-Identifier: GPL-3.0-or-later
// Headsets told apart by their USB port through the real hidapi backend: the port is the USB
// device's name, read from the hidraw node's parents in sysfs.
#include <string>
#include <vector>

#include "device/port_filter.hpp"
#include "device/result_codes.hpp"
#include "families/zr/model/zr_headset.hpp"
#include "families/zr/zr_update.hpp"
#include "hidraw_fixture.hpp"

namespace zr::testing {
namespace {

constexpr std::uint16_t kZr = 0x5410;

class hidraw_ports : public hidraw_test {
 protected:
  std::shared_ptr<emu::zr_headset> zr_on(const std::string& port) {
    auto h = std::make_shared<emu::zr_headset>(kVendorId, kZr, "emu/zr/" + port);
    h->set_port(port);
    h->needs_download_mode = true;
    h->version = {1, 2, 0, 0, 5};
    h->version_after_update = {1, 3, 0, 0, 7};
    return h;
  }
};

TEST_F(hidraw_ports, EachNodeCarriesItsUsbDevicesName) {
  bed.add(zr_on("1-2.3"));
  bed.add(zr_on("3-1"));
  std::vector<std::string> ports;
  for (const hid_interface_info& i : hidraw.enumerate(kVendorId, kZr)) ports.push_back(i.port);
  EXPECT_EQ(ports, (std::vector<std::string>{"1-2.3", "3-1"}));
}

// Two headsets of one product: each update, narrowed to its port, reaches only its own. The
// second is updated first, so a lookup that ignored the port would take the other.
TEST_F(hidraw_ports, TwoHeadsetsOfOneProductAreEachUpdatedOnTheirPort) {
  auto first = zr_on("1-1");
  auto second = zr_on("1-2");
  const std::string first_node = bed.add(first);
  const std::string second_node = bed.add(second);
  const auto bt_1 = pattern(3000, 1), prompts_1 = pattern(900, 2);
  const auto bt_2 = pattern(3100, 3), prompts_2 = pattern(1000, 4);
  const auto container_1 = two_image_container(kZr, bt_1, prompts_1);
  const auto container_2 = two_image_container(kZr, bt_2, prompts_2);

  {
    port_filter filter("1-2");
    scoped_port_filter guard(filter);
    firmware_source source = memory_source(container_2);
    ASSERT_EQ(update_firmware_hd03(kZr, &source), kOk) << log.text();
  }
  EXPECT_EQ(second->images().at(1), prompts_2);
  EXPECT_EQ(first->commands_received(), 0);
  EXPECT_EQ(bed.traffic(first_node).writes, 0);
  {
    port_filter filter("1-1");
    scoped_port_filter guard(filter);
    firmware_source source = memory_source(container_1);
    ASSERT_EQ(update_firmware_hd03(kZr, &source), kOk) << log.text();
  }
  EXPECT_EQ(first->images().at(0), bt_1);
  EXPECT_EQ(first->images().at(1), prompts_1);
  EXPECT_EQ(second->images().at(0), bt_2);
  EXPECT_EQ(first->version.minor, 3);
  EXPECT_EQ(second->version.minor, 3);
  EXPECT_EQ(log.text().find("plug it back"), std::string::npos);
}

}  // namespace
}  // namespace zr::testing
