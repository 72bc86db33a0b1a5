// SPDX-License-Identifier: GPL-3.0-or-later
// The two-chip headsets seen by the catalogue, the identity readout and the device controller,
// as products of a products file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/device_controller.hpp"
#include "app/update_flow.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/identity.hpp"
#include "device/result_codes.hpp"
#include "support/dual_fixture.hpp"
#include "support/events.hpp"

namespace zr::testing {
namespace {

using testing_support::set_option;

using testing_support::name_of;
using testing_support::next_result;
using testing_support::reason_of;
using testing_support::update_code;

class catalogued : public dual_test {
 protected:
  catalogued() {
    catalogue_testing::reset();
    catalogue_testing::load_products_bytes(R"({"products":[
      {"productId":"0x4220","deviceName":"H7","handler":"hd_01"},
      {"productId":"0x4530","deviceName":"PWX One","handler":"hd_19"},
      {"productId":"0x4540","deviceName":"PWX One","handler":"hd_19"}]})");
  }
  ~catalogued() override { catalogue_testing::reset(); }
};

// The variant byte chooses the model, and the name record must be readable too; a failure of
// either gives an empty name and an empty model.
TEST_F(catalogued, TwoChipHeadsetIsDetectedByItsSecondaryAndNamedByItsVariant) {
  auto h = headset(kHd01Family);  // 0x4210 enumerated first
  h.secondary->name = u"H7 Helmet v1.0";
  struct variant_row {
    std::uint8_t variant;
    const char* name;
    const char* model;
  };
  // 0x10 is the variant with a model of its own. 0x00 and 0x42 both fall back to the plain one,
  // while 0x1B is refused although the name record is still good.
  const variant_row rows[] = {{0x10, "H7", "H7X"}, {0x00, "H7", "H7"}, {0x42, "H7", "H7"}, {0x1B, "", ""}};
  for (const variant_row& r : rows) {
    SCOPED_TRACE(r.variant);
    h.secondary->variant = r.variant;
    ASSERT_EQ(find_any_product(), 0x4220);
    // A leftover value shows that the model is overwritten in each row, even when identification
    // fails and it has to become empty.
    std::string model = "stale";
    EXPECT_EQ(read_device_name(model), r.name);
    EXPECT_EQ(model, r.model);
  }
  // A name record with a count of 0 makes the identification fail.
  h.secondary->variant = 0x10;
  // The variant was put back to one that works, so the empty name alone causes the failure.
  h.secondary->name = u"";
  std::string model;
  EXPECT_EQ(read_device_name(model), "");
  // The failed readouts must close their handles as well.
  EXPECT_EQ(bus.open_handles(), 0);
}

TEST_F(catalogued, TwoChipHeadsetShowsThePrimarysVersionAndBothAddresses) {
  auto h = headset(kHd01Family);
  const device_identity id = read_device_identity(0x4220, "");
  EXPECT_EQ(id.product_id_text, "0x4220");
  // The secondary holds 1.1 build 4, so a readout that took the wrong half would show here. The
  // address below keeps both halves.
  EXPECT_EQ(id.version, "v1.2build3");  // the slash pair cut to its main version
  EXPECT_EQ(id.bt_address, "001A7D104201/001A7D204202");
  EXPECT_EQ(id.bt_version, "");
  EXPECT_EQ(id.module_version, "");
}

// Neither PWX module is a companion ID: whichever enumerates first is the product, and every
// operation reaches both.
TEST_F(catalogued, PwxHeadsetIsFoundUnderEitherModule) {
  for (bool primary_first : {true, false}) {
    SCOPED_TRACE(primary_first);
    // Built without plugging either module, because the order of plugging is what this test
    // varies.
    auto h = headset(kPwxFamily, false, false);
    h.primary->version = {2, 1, 2, 3, 0};
    h.secondary->version = {2, 1, 2, 0, 0};
    if (primary_first) {
      bus.plug(h.primary);
      bus.plug(h.secondary);
    } else {
      bus.plug(h.secondary);
      bus.plug(h.primary);
    }
    const std::uint16_t found = find_any_product();
    EXPECT_EQ(found, primary_first ? 0x4530 : 0x4540);
    std::string model;
    EXPECT_EQ(read_device_name(model), "PWX One");
    const device_identity id = read_device_identity(found, "");
    // The same version and address pair are expected in both orders, so the readout must not
    // depend on which module was found.
    EXPECT_EQ(id.version, "2.1.0");
    EXPECT_EQ(id.bt_address, "001A7D104503/001A7D204504");

    // The container carries 0x4530 even when the product was found as 0x4540; the update has to
    // accept it under both IDs.
    auto bytes = container(0x4530);
    auto source = memory_source(bytes);
    EXPECT_EQ(find_product(found)->handler->update_firmware(found, &source), kOk);
    // Checking the last of the three blocks on the secondary shows that the update got past the
    // primary.
    EXPECT_EQ(h.secondary->installed_images().at(1), prompts);
    bus.unplug(h.primary.get());
    bus.unplug(h.secondary.get());
  }
}

// Through the device controller: the update, then the version wait on slot 1, whose slash pair
// the wait reads by its primary half only.
TEST_F(catalogued, TwoChipHeadsetIsUpdatedAndConfirmedByItsPrimarysVersion) {
  struct row {
    const char* name;
    std::uint8_t secondary_result;
  };
  for (const row& r : {row{"both applied", 1}, row{"secondary kept its version", 0}}) {
    SCOPED_TRACE(r.name);
    auto h = headset(kHd01Family);
    h.secondary->apply_result = r.secondary_result;
    const auto path = std::filesystem::temp_directory_path() / "zr_dual_hd01.bin";
    {
      auto bytes = container(0x4210);
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    controller_services services = default_controller_services();
    services.register_handlers = [] {};
    services.base_url = [] { return std::string("https://127.0.0.1:9/"); };
    device_controller controller(std::move(services));
    controller.set_product(0x4220);
    set_option(controller, [&](controller_options& o) { o.local_firmware_path = path.string(); });
    set_option(controller, [&](controller_options& o) { o.expected_version_override = "v1.3build5"; });
    event_queue results;
    ASSERT_EQ(update_flow(controller).begin_update(results.id()), kStartOk);
    auto m = next_result(results, 30'000);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(name_of(*m), "update_finished") << update_code(*m) << "\n" << log_text();
    update_flow(controller).update_finished(results.id());
    EXPECT_EQ(h.primary->installed_images().at(0), primary_bt);
    EXPECT_EQ(h.secondary->version.minor, r.secondary_result == 1 ? 3 : 1);
    std::filesystem::remove(path);
    bus.unplug(h.primary.get());
    bus.unplug(h.secondary.get());
  }
}

}  // namespace
}  // namespace zr::testing
