// 200 demo updates in a row, each of a random built-in product (both headset generations) with
// a random fault of the demo's plans or none, on the virtual clock. Every run must end with its fault's result, leave
// the headset updated exactly when the flow reports success, and leave no worker, handle or prompt window behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>

#include "app/device_controller.hpp"
#include "app/headless_update.hpp"
#include "device/result_codes.hpp"
#include "emulator/demo/demo.hpp"
#include "emulator/server/loopback_server.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"

namespace zr {
namespace {

constexpr int kRuns = 200;
constexpr unsigned kSeed = 20261218;

TEST(Soak, TwoHundredDemoUpdatesWithRandomFaults) {
  virtual_clock clock;
  scoped_clock clock_guard(clock);
  capture_log_sink log;
  scoped_log_sink log_guard(log);

  // The stalled download ends only by the HTTP client's real-time low-speed limit (30 s);
  // the end-to-end tests cover it by going home during the stall.
  std::vector<const demo::fault_info*> plans{nullptr};
  for (const auto& f : demo::fault_catalogue())
    if (std::string(f.name) != "download-stalled") plans.push_back(&f);

  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<std::size_t> pick(0, plans.size() - 1);
  const auto& products = demo::demo_products();
  std::uniform_int_distribution<std::size_t> pick_product(0, products.size() - 1);
  std::map<std::string, int> survived;
  std::map<std::string, int> per_product;
  int updated = 0;
  for (int run = 0; run < kRuns; ++run) {
    const demo::fault_info* fault = plans[pick(rng)];
    const std::string name = fault ? fault->name : "none";
    const std::string& product = products[pick_product(rng)];
    SCOPED_TRACE("run " + std::to_string(run) + ", " + product + ", fault " + name);
    log.clear();

    demo::demo_environment demo;
    demo::demo_config config;
    config.speed = 0;
    config.product = product;
    config.fault = fault ? fault->name : "";
    config.firmware_bytes = 48 * 1024;
    config.prompt_bytes = 16 * 1024;
    std::string error;
    ASSERT_TRUE(demo.start(config, error)) << error;
    trust_ca_file_in_process(demo.ca_file());
    controller_services s = default_controller_services();
    s.base_url = [url = demo.base_url()] { return url; };
    DeviceController controller(std::move(s));
    headless_events events;
    headless_result r = run_headless_update(controller, headless_options{}, events);

    const headless_outcome expected = fault ? fault->expected : headless_outcome::updated;
    const int expected_code = fault ? demo::expected_code_for(*fault, product) : kOk;
    EXPECT_EQ(r.outcome, expected) << outcome_id(r.outcome) << " " << r.code << " " << r.meaning << "\n" << log.text();
    EXPECT_EQ(r.code, expected_code);
    EXPECT_EQ(demo.headset_updated(), r.outcome == headless_outcome::updated);
    if (r.outcome == headless_outcome::updated) {
      EXPECT_EQ(controller.currentVersion, demo.new_version());
    }
    EXPECT_FALSE(controller.AnyWorkerAlive());
    EXPECT_EQ(demo.bus().open_handles(), 0);
    EXPECT_EQ(prompt_window(), 0u);
    if (r.outcome == expected && r.code == expected_code) {
      if (fault)
        survived[name]++;
      else
        updated++;
      per_product[product]++;
    }
  }
  trust_ca_file_in_process("");

  int faults = 0;
  for (const auto& [name, count] : survived) faults += count;
  std::printf("soak: %d runs, %d faults survived with their results, %d clean updates\n", kRuns, faults, updated);
  for (const auto& [name, count] : survived) std::printf("  %-24s %d\n", name.c_str(), count);
  for (const auto& [name, count] : per_product) std::printf("  on %-21s %d\n", name.c_str(), count);
  RecordProperty("faults_survived", faults);
  EXPECT_EQ(faults + updated, kRuns);
}

}  // namespace
}  // namespace zr
