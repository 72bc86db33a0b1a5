// SPDX-License-Identifier: GPL-3.0-or-later
// Which headsets the command line may work on, over an emulated bus of several devices.
#include <gtest/gtest.h>

#include <memory>

#include "catalogue/attached.hpp"
#include "catalogue/registry.hpp"
#include "device/link.hpp"
#include "emulator/bus.hpp"
#include "emulator/device.hpp"

namespace zr {
namespace {

// Describes one device to plug into an emulated bus; the table below combines such devices into
// situations and states which choice must follow. For each row a new bus is filled and the
// attached headsets are listed, and that list goes with the wanted product ID to the choice. The
// verdict tells whether work may go on, and the text and count are what a refusal reports. Listing
// and choice are tested together, so a wrong row can come from either.
struct plugged {
  std::uint16_t vendor;
  std::uint16_t product;
  std::vector<emu::collection> collections;
};

// Only a device with this collection counts as a headset. The consumer collection below serves to
// show that a second collection adds no headset and that on its own it makes none.
const emu::collection kVendor{kVendorUsagePage, kVendorUsage};
const emu::collection kConsumer{0x000C, 0x0001};

// A wanted ID of 0 means that the user picked nothing. The expected product repeats the wanted one
// in each row, also when the choice is refused, and the text and count stay empty and 0 unless it
// is.
struct choice_case {
  const char* name;
  std::vector<plugged> devices;
  std::uint16_t wanted;
  headset_choice::verdict verdict;
  std::uint16_t product;
  const char* headsets;
  int count;  // the headsets the refusal speaks of
};

TEST(AttachedHeadsets, SeveralAreRefusedUnlessOneIsPickedAndTwinsAlways) {
  using v = headset_choice::verdict;
  // The count is of headsets, not of devices or names: three of one product give one name and a
  // count of 3, while two modules of one headset beside another headset are three devices and give
  // 2. Picking a product settles a mix of different ones, but not twins of the picked product;
  // twins of another product do not matter then.
  const choice_case cases[] = {
      {"nothing plugged in", {}, 0, v::one_or_none, 0, "", 0},
      {"one headset with two collections", {{kVendorId, 0x5410, {kVendor, kConsumer}}}, 0, v::one_or_none, 0, "", 0},
      {"a headset and its companion module",
       {{kVendorId, 0x5410, {kVendor}}, {kVendorId, 0x3220, {kVendor}}},
       0,
       v::one_or_none,
       0,
       "",
       0},
      {"two different headsets",
       {{kVendorId, 0x5410, {kVendor}}, {kVendorId, 0x3350, {kVendor}}},
       0,
       v::several,
       0,
       "0x5410 ZR1, 0x3350 ZR1V2",
       2},
      {"two different headsets, one picked",
       {{kVendorId, 0x5410, {kVendor}}, {kVendorId, 0x3350, {kVendor}}},
       0x3350,
       v::one_or_none,
       0x3350,
       "",
       0},
      {"two of one product",
       {{kVendorId, 0x5410, {kVendor}}, {kVendorId, 0x5410, {kVendor}}},
       0,
       v::same_twice,
       0,
       "0x5410 ZR1",
       2},
      {"two of the picked product",
       {{kVendorId, 0x5410, {kVendor}}, {kVendorId, 0x5410, {kVendor}}, {kVendorId, 0x3350, {kVendor}}},
       0x5410,
       v::same_twice,
       0x5410,
       "0x5410 ZR1",
       2},
      {"twins beside the picked product",
       {{kVendorId, 0x5410, {kVendor}}, {kVendorId, 0x5410, {kVendor}}, {kVendorId, 0x3350, {kVendor}}},
       0x3350,
       v::one_or_none,
       0x3350,
       "",
       0},
      {"the two modules of one headset",
       {{kVendorId, 0x4530, {kVendor}}, {kVendorId, 0x4540, {kVendor}}},
       0,
       v::one_or_none,
       0,
       "",
       0},
      {"a product of the maker the catalogue does not know",
       {{kVendorId, 0x5410, {kVendor}}, {kVendorId, 0x1234, {kVendor}}},
       0,
       v::several,
       0,
       "0x5410 ZR1, 0x1234 (not a supported product)",
       2},
      {"a collection other than the vendor's is no headset",
       {{kVendorId, 0x5410, {kVendor}}, {kVendorId, 0x3350, {kConsumer}}},
       0,
       v::one_or_none,
       0,
       "",
       0},
      {"another vendor's device",
       {{kVendorId, 0x5410, {kVendor}}, {0x046D, 0x3350, {kVendor}}},
       0,
       v::one_or_none,
       0,
       "",
       0},
      {"three of one product",
       {{kVendorId, 0x5410, {kVendor}}, {kVendorId, 0x5410, {kVendor}}, {kVendorId, 0x5410, {kVendor}}},
       0,
       v::same_twice,
       0,
       "0x5410 ZR1",
       3},
      // The modules' product line comes from the products file, which the test has none of.
      {"the two modules of one headset beside another headset",
       {{kVendorId, 0x4530, {kVendor}}, {kVendorId, 0x4540, {kVendor}}, {kVendorId, 0x5410, {kVendor}}},
       0,
       v::several,
       0,
       "0x4530 (not a supported product), 0x5410 ZR1",
       2},
      // Without its first module the second one is a headset of its own.
      {"a second module alone beside another headset",
       {{kVendorId, 0x4540, {kVendor}}, {kVendorId, 0x5410, {kVendor}}},
       0,
       v::several,
       0,
       "0x4540 (not a supported product), 0x5410 ZR1",
       2},
      // Product ID 0 is no product: detection takes it to mean any.
      {"a product ID of 0",
       {{kVendorId, 0x0000, {kVendor}}, {kVendorId, 0x5410, {kVendor}}},
       0,
       v::one_or_none,
       0,
       "",
       0},
  };
  // Done once, before the first listing, and shared by the rows, unlike the bus.
  register_handlers();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new bus for each row keeps devices of earlier rows out. It is declared before the guard,
    // so the guard is destroyed first and the backend never refers to a bus that is gone.
    emu::emulated_bus bus;
    // Plugging follows the order of the row, and the expected text relies on it: 0x5410 is named
    // before 0x3350, so the names are not sorted by product ID.
    for (const plugged& p : k.devices)
      bus.plug(std::make_shared<emu::emulated_device>(p.vendor, p.product, "", p.collections));
    scoped_hid_backend guard(bus);
    const headset_choice c = choose_headset(list_attached_headsets(), k.wanted);
    EXPECT_EQ(c.v, k.verdict);
    EXPECT_EQ(c.product_id, k.product);
    EXPECT_EQ(c.headsets, k.headsets);
    EXPECT_EQ(c.count, k.count);
  }
}

}  // namespace
}  // namespace zr
