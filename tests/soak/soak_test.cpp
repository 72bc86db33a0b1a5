// SPDX-License-Identifier: GPL-3.0-or-later
// 200 demo updates in a row, each of a random demo product (the built-in ones and the sample
// products file's product of every demo family) with a random fault that can happen on its
// family, or none, on the virtual clock. Every run must end with its fault's result on that
// family, leave the headset updated exactly when the flow reports success, and leave no worker,
// handle or prompt window behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string_view>

#include "app/device_controller.hpp"
#include "app/headless_update.hpp"
#include "catalogue/catalogue.hpp"
#include "device/result_codes.hpp"
#include "emulator/demo/demo.hpp"
#include "emulator/demo/families.hpp"
#include "emulator/server/loopback_server.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"

namespace zr {
namespace {

constexpr int kRuns = 200;
constexpr unsigned kSeed = 20261218;

TEST(Soak, TwoHundredDemoUpdatesWithRandomFaults) {
  catalogue_testing::reset();
  std::string products_error;
  ASSERT_TRUE(load_products_file_at(ZR_DEMO_PRODUCTS_FILE, products_error)) << products_error;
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
  const std::vector<std::string> products = demo::demo_product_names();
  ASSERT_GT(products.size(), demo::demo_products().size());
  std::uniform_int_distribution<std::size_t> pick_product(0, products.size() - 1);
  std::map<std::string, int> survived;
  std::map<std::string, int> per_product;
  std::map<std::string_view, int> per_family;
  int updated = 0;
  for (int run = 0; run < kRuns; ++run) {
    const std::string& product = products[pick_product(rng)];
    const demo::fault_info* fault = plans[pick(rng)];
    // A fault the family cannot have is drawn again.
    while (fault && !demo::fault_offered(*fault, product)) fault = plans[pick(rng)];
    const std::string name = fault ? fault->name : "none";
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
    per_family[demo::family_for_key(demo.handler_key())->name]++;
    trust_ca_file_in_process(demo.ca_file());
    controller_services s = default_controller_services();
    s.base_url = [url = demo.base_url()] { return url; };
    device_controller controller(std::move(s));
    headless_events events;
    headless_result r = run_headless_update(controller, headless_options{}, events);

    const headless_outcome expected = fault ? demo::expected_outcome_for(*fault, product) : headless_outcome::updated;
    const int expected_code = fault ? demo::expected_code_for(*fault, product) : kOk;
    EXPECT_EQ(r.outcome, expected) << outcome_id(r.outcome) << " " << r.code << " " << r.meaning << "\n" << log.text();
    EXPECT_EQ(r.code, expected_code);
    EXPECT_EQ(demo.headset_updated(), r.outcome == headless_outcome::updated);
    if (r.outcome == headless_outcome::updated) {
      EXPECT_EQ(controller.state().current_version, demo.new_version());
    }
    EXPECT_FALSE(controller.any_worker_alive());
    EXPECT_EQ(demo.bus().open_handles(), 0);
    EXPECT_EQ(prompt_listener(), 0u);
    if (r.outcome == expected && r.code == expected_code) {
      if (fault)
        survived[name]++;
      else
        updated++;
      per_product[product]++;
    }
  }
  trust_ca_file_in_process("");
  catalogue_testing::reset();

  int faults = 0;
  for (const auto& [name, count] : survived) faults += count;
  std::printf("soak: %d runs, %d faults survived with their results, %d clean updates\n", kRuns, faults, updated);
  for (const auto& [name, count] : survived) std::printf("  %-24s %d\n", name.c_str(), count);
  for (const auto& [name, count] : per_product) std::printf("  on %-21s %d\n", name.c_str(), count);
  RecordProperty("faults_survived", faults);
  EXPECT_EQ(faults + updated, kRuns);
  // The draw reaches every family of the demo, not only the products of the larger ones.
  for (const demo::demo_family& f : demo::demo_families()) EXPECT_GT(per_family[f.name], 0) << f.name;
}

}  // namespace
}  // namespace zr
