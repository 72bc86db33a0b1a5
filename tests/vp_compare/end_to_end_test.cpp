// SPDX-License-Identifier: GPL-3.0-or-later
// hd_41 behind the device controller on the virtual clock: a products-file headset found,
// read (slot 3's mesh-mode wait included) and listed inside the connecting screen's 10 s, then
// updated in two cycles and confirmed; a mesh product that the procedure leaves alone.
#include <gtest/gtest.h>

#include "app/device_controller.hpp"
#include "app/headless_update.hpp"
#include "catalogue/catalogue.hpp"
#include "device/result_codes.hpp"
#include "emulator/server/loopback_server.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "support/vp_fixture.hpp"

namespace zr {
namespace {

// When detection began and ended, on the process clock.
struct timed_events : headless_events {
  std::int64_t detecting_at = -1, detected_at = -1;
  void on_phase(phase p) override {
    if (p == phase::detecting) detecting_at = now_ms();
  }
  void on_detected(const device_controller&) override { detected_at = now_ms(); }
};

struct vp_end_to_end : ::testing::Test {
  virtual_clock clock;
  scoped_clock clock_guard{clock};
  capture_log_sink log;
  scoped_log_sink log_guard{log};
  emu::emulated_bus bus;
  scoped_hid_backend hid_guard{bus};
  loopback_server server;
  std::unique_ptr<device_controller> controller;
  timed_events events;
  std::vector<std::uint8_t> bt = testing::pattern(40'000, 1), prompts = testing::pattern(9'000, 2);

  ~vp_end_to_end() override {
    controller.reset();
    trust_ca_file_in_process("");
    catalogue_testing::reset();
  }

  std::shared_ptr<emu::vp_headset> start(std::uint16_t pid) {
    catalogue_testing::reset();
    char products[160];
    std::snprintf(products, sizeof products,
                  R"({"products":[{"productId":"0x%04X","deviceName":"ZRVP","handler":"hd_41"}]})", pid);
    catalogue_testing::load_products_bytes(products);
    EXPECT_NE(find_product(pid), nullptr);
    EXPECT_TRUE(server.running());
    trust_ca_file_in_process(server.ca_file());
    server.serve("Firmware", "ZRVP:v2.0:fw/zrvp.img\n");
    server.serve("fw/zrvp.img", testing::vp_container(pid, bt, prompts, {1, 2, 4}));
    auto h = std::make_shared<emu::vp_headset>(kVendorId, pid);
    h->version = {1, 0, 0, 0, 3};
    h->voice_prompts = {1, 2, 3};
    h->restart_drop_ms = 2'000;
    h->restart_ms = 6'000;
    h->register_image(bt, emu::image_effect{emu::version_bytes{2, 0, 0, 0, 1}, std::nullopt});
    h->register_image(prompts, emu::image_effect{std::nullopt, emu::vp_version{1, 2, 4}});
    bus.plug(h);
    controller_services s = default_controller_services();
    const std::string base = server.base_url();
    s.base_url = [base] { return base; };
    controller = std::make_unique<device_controller>(std::move(s));
    return h;
  }

  headless_result run() { return run_headless_update(*controller, {}, events); }
};

TEST_F(vp_end_to_end, HeadsetIsDetectedInTimeThenUpdatedInTwoCycles) {
  auto h = start(0x5B41);
  const headless_result r = run();
  EXPECT_EQ(r.outcome, headless_outcome::updated) << r.code << " " << r.meaning << "\n" << log.text();
  // Slot 3 on a headset without a mesh module waits 2 s and polls ten times; the rest of the
  // detection takes no device time, so it ends well inside the screen's limit.
  ASSERT_GE(events.detecting_at, 0);
  ASSERT_GE(events.detected_at, 0);
  EXPECT_EQ(events.detected_at - events.detecting_at, 2'000 + 9 * 500);
  EXPECT_EQ(h->restarts(), 2);
  ASSERT_EQ(h->installed().size(), 2u);
  EXPECT_EQ(h->installed()[1], prompts);
  EXPECT_EQ(h->voice_prompts, (emu::vp_version{1, 2, 4}));
  EXPECT_TRUE(h->protocol_errors().empty());
  EXPECT_EQ(bus.open_handles(), 0);
}

// The procedure writes nothing to a mesh product and says it succeeded; the version wait then
// finds the old version.
TEST_F(vp_end_to_end, MeshProductIsLeftAloneAndTheVersionWaitDecides) {
  auto h = start(0x6510);
  const headless_result r = run();
  EXPECT_EQ(r.outcome, headless_outcome::update_failed) << r.code << " " << r.meaning << "\n" << log.text();
  EXPECT_EQ(r.code, kErrVersionNotConfirmed);
  EXPECT_NE(log.text().find("  there is a mesh device\n"), std::string::npos);
  EXPECT_EQ(h->restarts(), 0);
  EXPECT_TRUE(h->images().empty());
  EXPECT_FALSE(h->mesh_mode());
  EXPECT_EQ(bus.open_handles(), 0);
}

}  // namespace
}  // namespace zr
