// SPDX-License-Identifier: GPL-3.0-or-later
// Whole ZR-V2 updates behind the device controller on the virtual clock: the demo's ZR1V2, its
// device faults, and a mesh product added through the products file.
#include <gtest/gtest.h>

#include "app/device_controller.hpp"
#include "app/headless_update.hpp"
#include "catalogue/catalogue.hpp"
#include "device/result_codes.hpp"
#include "emulator/demo/demo.hpp"
#include "emulator/server/loopback_server.hpp"
#include "families/zr_v2/model/zr_v2_headset.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "procedures/container_writer.hpp"
#include "support/fixture.hpp"

namespace zr {
namespace {

struct zr_v2_end_to_end : ::testing::Test {
  // Declared before its guard, as the log is before its own: members are destroyed in reverse
  // order, so each guard lets go while the object it refers to still exists.
  virtual_clock clock;
  scoped_clock clock_guard{clock};
  capture_log_sink log;
  scoped_log_sink log_guard{log};
  demo::demo_environment demo;
  std::unique_ptr<device_controller> controller;
  headless_events events;

  // The controller goes first because it works against the demo's server and headset; stopping the
  // demo under it would pull both away. The CA file and the catalogue are set through free
  // functions and would otherwise outlast this fixture and reach the next test.
  ~zr_v2_end_to_end() override {
    controller.reset();
    demo.stop();
    trust_ca_file_in_process("");
    catalogue_testing::reset();
  }

  // The order matters: the CA file and the base address are asked of a demo that is already
  // running, and the controller is made last, when both are in place.
  void start_demo(const std::string& fault = {}) {
    demo::demo_config config;
    config.product = "ZR1V2";
    config.fault = fault;
    config.speed = 0;
    std::string error;
    ASSERT_TRUE(demo.start(config, error)) << error;
    trust_ca_file_in_process(demo.ca_file());
    make_controller(demo.base_url());
  }

  void make_controller(const std::string& base_url) {
    controller_services s = default_controller_services();
    // Captures a copy, because the function is kept by the controller long after the parameter has
    // gone. The other services stay at their defaults.
    s.base_url = [base_url] { return base_url; };
    controller = std::make_unique<device_controller>(std::move(s));
  }

  headless_result run() { return run_headless_update(*controller, {}, events); }
};

TEST_F(zr_v2_end_to_end, DemoZr1v2IsUpdatedWithoutAMeshStep) {
  start_demo();
  const headless_result r = run();
  EXPECT_EQ(r.outcome, headless_outcome::updated) << r.code << " " << r.meaning << "\n" << log.text();
  EXPECT_TRUE(demo.headset_updated());
  EXPECT_EQ(demo.headset().last_result(), 1);
  EXPECT_TRUE(demo.headset().protocol_errors().empty());
  // The mesh pointer belongs to this model only. If the demo supplied another kind of headset, the
  // reference cast would throw and fail the test.
  auto& h = dynamic_cast<emu::zr_v2_headset&>(demo.headset());
  EXPECT_EQ(h.mesh, nullptr);
  EXPECT_EQ(log.text().find("  Updating mesh firmware...\n"), std::string::npos);
  EXPECT_EQ(demo.bus().open_handles(), 0);
}

class zr_v2_demo_faults : public zr_v2_end_to_end, public ::testing::WithParamInterface<const char*> {};

// The fault is looked up by name and carries its expected outcome, so the table under test is the
// demo's own and is not repeated here.
TEST_P(zr_v2_demo_faults, EndAsTheFaultCatalogueSays) {
  const demo::fault_info* fault = demo::find_fault(GetParam());
  ASSERT_NE(fault, nullptr);
  start_demo(fault->name);
  const headless_result r = run();
  EXPECT_EQ(r.outcome, fault->expected) << r.code << " " << r.meaning;
  // This family reports every failed container check as a product mismatch.
  EXPECT_EQ(r.code, demo::expected_code_for(*fault, "ZR1V2"));
  if (std::string(fault->name) == "corrupt-container") {
    EXPECT_EQ(r.code, kErrProductMismatch);
  }
}

INSTANTIATE_TEST_SUITE_P(device_faults, zr_v2_demo_faults,
                         ::testing::Values("busy", "silence", "disconnect", "chunk-refused", "image-refused",
                                           "apply-failed", "never-returns", "old-version", "corrupt-container",
                                           "other-product-container"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // Test names may hold only letters, digits and underscores, so
                           // "chunk-refused" becomes "chunk_refused".
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// Runs without the demo: the test brings its own server, bus and headset, and the product is known
// only from the JSON loaded below. The container's second image must end up in the mesh module.
TEST_F(zr_v2_end_to_end, MeshProductFromTheProductsFileUpdatesItsModuleToo) {
  constexpr std::uint16_t kPid = 0x3150;
  catalogue_testing::reset();
  catalogue_testing::load_products_bytes(
      R"({"products":[{"productId":"0x3150","deviceName":"ZRM","handler":"hd_20"}]})");
  ASSERT_NE(find_product(kPid), nullptr);
  loopback_server server;
  ASSERT_TRUE(server.running());
  trust_ca_file_in_process(server.ca_file());
  const auto bt = testing::pattern(40'000, 1), mesh_image = testing::pattern(3'000, 2);
  // The last field of this line is the path served next, so the container is found only by
  // following the listing.
  server.serve("Firmware", "ZRM:v2.0:fw/zrm.img\n");
  server.serve("fw/zrm.img", testing::two_image_container(kPid, bt, mesh_image));
  emu::emulated_bus bus;
  auto headset = std::make_shared<emu::zr_v2_headset>(kVendorId, kPid);
  headset->version = {1, 0, 0, 0, 3};
  headset->version_after_update = {2, 0, 0, 0, 1};
  bus.plug(headset);
  // Makes the local bus the source of HID devices before the controller is created.
  scoped_hid_backend hid_guard(bus);
  make_controller(server.base_url());

  const headless_result r = run();
  EXPECT_EQ(r.outcome, headless_outcome::updated) << r.code << " " << r.meaning << "\n" << log.text();
  EXPECT_EQ(headset->images().at(0), bt);
  ASSERT_NE(headset->mesh, nullptr);
  EXPECT_EQ(headset->mesh->firmware(), mesh_image);
  // The headset has to leave mesh mode again, or it would not be back in normal use after the
  // update.
  EXPECT_FALSE(headset->mesh_mode());
  EXPECT_EQ(bus.open_handles(), 0);
  // The server, the bus and its guard are locals and go at the end of this body, before the
  // fixture's destructor runs. The controller uses them, so it has to go now.
  controller.reset();
}

}  // namespace
}  // namespace zr
