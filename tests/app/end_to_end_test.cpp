// SPDX-License-Identifier: GPL-3.0-or-later
// Whole updates on the emulated headset and the loopback HTTPS server, on the virtual clock:
// the real catalogue, identity readout, fetches and family procedure behind the controller.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <variant>
#include <vector>

#include "app/device_controller.hpp"
#include "app/headless_update.hpp"
#include "app/update_flow.hpp"
#include "catalogue/catalogue.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "emulator/demo/demo.hpp"
#include "emulator/server/loopback_server.hpp"
#include "families/classic/model/classic_headset.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "procedures/container_writer.hpp"
#include "support/events.hpp"
#include "support/wait.hpp"

namespace zr {
namespace {

using testing_support::name_of;
using testing_support::next_result;
using testing_support::reason_of;
using testing_support::set_option;
using testing_support::update_code;

// Records what a front end would show.
struct recording_events final : headless_events {
  std::vector<phase> phases;
  int prompts = 0;
  int prompts_done = 0;
  void on_phase(phase p) override { phases.push_back(p); }
  void on_prompt(const std::string&, const std::string&) override { prompts++; }
  void on_prompt_done() override { prompts_done++; }
};

struct end_to_end : testing::Test {
  virtual_clock clock;
  scoped_clock clock_guard{clock};
  capture_log_sink log;
  scoped_log_sink log_guard{log};
  demo::demo_environment demo;
  std::unique_ptr<device_controller> controller;
  recording_events events;

  ~end_to_end() override {
    controller.reset();
    demo.stop();
    trust_ca_file_in_process("");
  }

  void start(demo::demo_config config = {}) {
    config.speed = 0;  // the fixture's virtual clock
    std::string error;
    ASSERT_TRUE(demo.start(config, error)) << error;
    trust_ca_file_in_process(demo.ca_file());
    controller_services s = default_controller_services();
    s.base_url = [url = demo.base_url()] { return url; };
    controller = std::make_unique<device_controller>(std::move(s));
  }

  headless_result run(headless_options options = {}) { return run_headless_update(*controller, options, events); }

  // The connecting screen's part: detection started, done, and handed to the flow.
  void detect(update_flow& flow, event_queue& window) {
    ASSERT_EQ(flow.begin_detection(window.id()), kStartOk);
    auto m = next_result(window, 10'000);
    ASSERT_TRUE(m && name_of(*m) == "detection_finished");
    flow.detection_done();
  }
};

TEST_F(end_to_end, UpdateSucceedsAndReportsTheNewVersion) {
  start();
  headless_result r = run();
  EXPECT_EQ(r.outcome, headless_outcome::updated) << r.code << " " << r.meaning << "\n" << log.text();
  EXPECT_EQ(r.code, kOk);
  EXPECT_EQ(controller->state().current_version, "2.0");
  EXPECT_TRUE(demo.headset_updated());
  EXPECT_EQ(demo.headset().last_result(), 1);
  EXPECT_TRUE(demo.headset().protocol_errors().empty());
  using p = headless_events::phase;
  EXPECT_EQ(events.phases, (std::vector<p>{p::detecting, p::checking, p::downloading, p::updating, p::finished}));
  EXPECT_EQ(demo.bus().open_handles(), 0);
  EXPECT_FALSE(controller->any_worker_alive());
}

// Detection polls until the headset is plugged in. (A headset plugged in after the limit is
// not tested here: on the virtual clock the polling worker itself advances the time, faster
// than the driver's real-time wait can look at it.)
TEST_F(end_to_end, HeadsetPluggedInDuringDetection) {
  demo::demo_config config;
  config.fault = "no-headset";
  start(config);
  // A fresh headset: the one of the demo stays unplugged.
  auto late = std::make_shared<emu::zr_headset>(kVendorId, demo.product_id());
  late->version = emu::version_bytes{1, 0, 0, 0, 3};
  late->name = u"ZR1";
  const std::int64_t plugged_at = clock.now_ms() + 4'000;
  demo.bus().plug_at(late, plugged_at);
  headless_result r = run();
  EXPECT_EQ(r.outcome, headless_outcome::updated) << r.meaning;
  EXPECT_GT(clock.now_ms(), plugged_at);
  EXPECT_EQ(late->restarts(), 2);  // into download mode, and after the apply
}

TEST_F(end_to_end, CheckVerdicts) {
  struct verdict_case {
    const char* name;
    std::string list;  // {P} stands for the product, {F} for the container's path
    headless_outcome outcome;
  };
  const verdict_case cases[] = {
      {"up to date", "{P}:v1.0:{F}\n", headless_outcome::up_to_date},
      {"other version", "{P}:v2.0:{F}\n", headless_outcome::update_available},
      {"same version, files differ", "{P}:1.0:English:{F}\n{P}:1.0:French:b.img\n", headless_outcome::update_available},
      {"product missing", "ZR2:v2.0:{F}\n", headless_outcome::no_firmware},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    demo.stop();
    start();
    std::string list = k.list;
    for (std::size_t at; (at = list.find("{P}")) != std::string::npos;) list.replace(at, 3, demo.product_name());
    for (std::size_t at; (at = list.find("{F}")) != std::string::npos;) list.replace(at, 3, demo.firmware_file());
    demo.serve("Firmware", std::vector<std::uint8_t>(list.begin(), list.end()));
    headless_options o;
    o.check_only = true;
    headless_result r = run(o);
    EXPECT_EQ(r.outcome, k.outcome) << r.meaning;
    EXPECT_EQ(demo.headset().chunks_received(), 0);
  }
}

// Each fault of the demo ends with the result its table names, and the headset is updated only
// when the flow says so.
TEST_F(end_to_end, EveryDemoFaultEndsWithItsResult) {
  for (const demo::fault_info& f : demo::fault_catalogue()) {
    if (std::string(f.name) == "download-stalled") continue;  // ends by a real-time limit; below
    if (!demo::fault_offered(f, "ZR1")) continue;             // a part ZR1 lacks; the families' tests
    SCOPED_TRACE(f.name);
    demo.stop();
    demo::demo_config config;
    config.fault = f.name;
    start(config);
    headless_result r = run();
    EXPECT_EQ(r.outcome, f.expected) << outcome_id(r.outcome) << " " << r.code << " " << r.meaning;
    EXPECT_EQ(r.code, f.expected_code);
    EXPECT_EQ(demo.headset_updated(), r.outcome == headless_outcome::updated);
    EXPECT_FALSE(controller->any_worker_alive());
    controller.reset();
  }
}

TEST_F(end_to_end, GoingHomeDuringAStalledDownloadEndsItSilently) {
  demo::demo_config config;
  config.fault = "download-stalled";
  start(config);
  update_flow flow(*controller);
  event_queue window;
  ASSERT_NO_FATAL_FAILURE(detect(flow, window));
  std::optional<app_event> m;
  ASSERT_EQ(flow.begin_download(window.id()), kStartOk);
  ASSERT_TRUE(
      testing_support::wait_until([&] { return controller->download_generation() != 0 && controller->downloading(); }));
  // A second start while the download lives is refused.
  EXPECT_EQ(controller->start_update(window.id()), kStartBusy);
  EXPECT_EQ(controller->start_detection(window.id()), kStartBusy);
  event_queue home;
  flow.enter_home(home.id());  // the stalled fetch sees its flag within a second
  EXPECT_FALSE(controller->any_worker_alive());
  EXPECT_FALSE(controller->has_cached_firmware());
  EXPECT_FALSE(window.try_take().has_value());
  EXPECT_FALSE(home.try_take().has_value());
  EXPECT_EQ(controller->state().product_id, 0);
}

// The percentages of one kind of progress event; fails on any other event among them.
template <class Progress>
std::vector<int> percents_of(const std::vector<app_event>& progress) {
  std::vector<int> out;
  for (const app_event& e : progress) {
    const auto* p = std::get_if<Progress>(&e);
    EXPECT_NE(p, nullptr) << name_of(e);
    if (p) out.push_back(p->percent);
  }
  return out;
}

void expect_rising_to_whole(const std::vector<int>& percents) {
  ASSERT_GT(percents.size(), 10u) << "real progress has steps between its ends";
  for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_LT(percents[i - 1], percents[i]) << "at " << i;
  EXPECT_EQ(percents.back(), 100);
}

TEST_F(end_to_end, ProgressRisesToTheWholeBeforeEachResult) {
  start();
  update_flow flow(*controller);
  event_queue window;
  ASSERT_NO_FATAL_FAILURE(detect(flow, window));
  std::vector<app_event> progress;
  ASSERT_EQ(flow.begin_download(window.id()), kStartOk);
  auto m = next_result(window, 10'000, &progress);
  ASSERT_EQ(name_of(m), "download_finished");
  flow.download_finished();
  expect_rising_to_whole(percents_of<events::download_progress>(progress));

  progress.clear();
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  m = next_result(window, 30'000, &progress);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(name_of(*m), "update_finished") << update_code(*m) << "\n" << log.text();
  flow.update_finished(window.id());
  // Over all the images of the container, as one rise.
  expect_rising_to_whole(percents_of<events::update_progress>(progress));
}

TEST_F(end_to_end, DiscardAloneDuringDownloadDropsTheFirmware) {
  start();
  update_flow flow(*controller);
  event_queue window;
  ASSERT_NO_FATAL_FAILURE(detect(flow, window));
  std::optional<app_event> m;
  std::atomic<bool> discarded{false};
  set_option(*controller, [&](controller_options& o) {
    o.download_progress = [&](std::uint64_t, std::optional<std::uint64_t>) {
      if (!discarded.exchange(true)) controller->discard_cached_firmware();  // as a change of language entry does
    };
  });
  ASSERT_EQ(flow.begin_download(window.id()), kStartOk);
  m = next_result(window, 10'000);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(name_of(*m), "download_failed");
  EXPECT_EQ(reason_of(*m), "failed");
  flow.download_finished();
  EXPECT_FALSE(controller->has_cached_firmware());
  set_option(*controller, [&](controller_options& o) { o.download_progress = nullptr; });
}

TEST_F(end_to_end, FirmwareOfAnotherPathIsNotInstalled) {
  demo::demo_config config;
  config.list_text = "ZR1:v2.0:English:firmware/ZR1_v2.0.img\nZR1:v2.0:French:firmware/other.img\n";
  start(config);
  update_flow flow(*controller);
  event_queue window;
  ASSERT_NO_FATAL_FAILURE(detect(flow, window));
  std::optional<app_event> m;
  ASSERT_EQ(flow.begin_download(window.id()), kStartOk);
  m = next_result(window, 10'000);
  ASSERT_TRUE(m && name_of(*m) == "download_finished");
  flow.download_finished();
  flow.pick_entry(1);  // another file, not downloaded
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  m = next_result(window, 10'000);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(name_of(*m), "update_failed");
  EXPECT_EQ(update_code(*m), kUpdateNoFirmware);
  flow.update_finished(window.id());
  EXPECT_EQ(demo.headset().chunks_received(), 0);
}

TEST_F(end_to_end, PickedLanguageEntryWithAnotherVersionIsConfirmed) {
  demo::demo_config config;
  config.list_text = "ZR1:v1.5:English:firmware/en.img\nZR1:v2.0:French:firmware/ZR1_v2.0.img\n";
  start(config);
  demo.serve("firmware/en.img", demo.container());
  headless_options o;
  o.language = "french";
  headless_result r = run(o);
  EXPECT_EQ(r.outcome, headless_outcome::updated) << r.code << " " << r.meaning;
  EXPECT_EQ(controller->state().current_version, "2.0");
  EXPECT_TRUE(demo.headset_updated());

  // An entry the list does not have.
  demo.stop();
  start(config);
  o.language = "Klingon";
  r = run(o);
  EXPECT_EQ(r.outcome, headless_outcome::bad_language);
  EXPECT_EQ(demo.headset().chunks_received(), 0);
}

TEST_F(end_to_end, LocalFileOnlineAndOffline) {
  const auto path = std::filesystem::temp_directory_path() / "zr_e2e_local.img";
  struct local_case {
    const char* name;
    const char* fault;
    std::string expect;
    headless_outcome outcome;
    int code;
  };
  const local_case cases[] = {
      {"online", "", "", headless_outcome::updated, kOk},
      {"offline", "list-unreachable", "", headless_outcome::updated, kOk},
      {"offline, strict and right", "list-unreachable", "2.0", headless_outcome::updated, kOk},
      {"offline, strict and wrong", "list-unreachable", "3.1", headless_outcome::update_failed,
       kErrVersionNotConfirmed},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    demo.stop();
    demo::demo_config config;
    config.fault = k.fault;
    start(config);
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(demo.container().data()),
                static_cast<std::streamsize>(demo.container().size()));
    }
    headless_options o;
    o.local_firmware = path.string();
    o.expect_version = k.expect;
    headless_result r = run(o);
    EXPECT_EQ(r.outcome, k.outcome) << r.code << " " << r.meaning;
    EXPECT_EQ(r.code, k.code);
    EXPECT_EQ(controller->state().current_version, "2.0");  // what the restarted headset reports
    EXPECT_TRUE(demo.headset_updated());
  }
  std::filesystem::remove(path);
}

TEST_F(end_to_end, ProductOfAReadoutOnlyTableCannotBeUpdated) {
  // A products-file entry on hd_42, the table without an update procedure.
  catalogue_testing::reset();
  catalogue_testing::load_products_bytes(
      R"({"products":[{"productId":"0x4242","deviceName":"HD42","handler":"hd_42"}]})");
  ASSERT_NE(find_product(0x4242), nullptr);
  start();
  const auto path = std::filesystem::temp_directory_path() / "zr_e2e_hd42.img";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(demo.container().data()),
              static_cast<std::streamsize>(demo.container().size()));
  }
  event_queue window;
  controller->set_product(0x4242);
  set_option(*controller, [&](controller_options& o) { o.local_firmware_path = path.string(); });
  ASSERT_EQ(update_flow(*controller).begin_update(window.id()), kStartOk);
  auto m = next_result(window, 10'000);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(name_of(*m), "update_failed");
  EXPECT_EQ(update_code(*m), kUpdateNoProcedure);
  update_flow(*controller).update_finished(window.id());
  std::filesystem::remove(path);
  catalogue_testing::reset();
}

// A classic headset that asks for its button: the prompt reaches the update's window (the
// prompt window) and ends before the result; the headset's button is held from its third query.
TEST_F(end_to_end, ButtonPromptOfAClassicHeadset) {
  constexpr std::uint16_t kPid = 0x5610;
  catalogue_testing::reset();
  catalogue_testing::load_products_bytes(
      R"({"products":[{"productId":"0x5610","deviceName":"CL16","handler":"hd_16"}]})");
  loopback_server server;
  ASSERT_TRUE(server.running());
  trust_ca_file_in_process(server.ca_file());
  container_spec spec;
  spec.product_id = kPid;
  spec.blocks.push_back(block_spec{std::vector<std::uint8_t>(50'000, 0x11), std::nullopt, {}});
  spec.blocks.push_back(block_spec{std::vector<std::uint8_t>(20'000, 0x22), std::nullopt, {}});
  server.serve("Firmware", "CL16:v2.0:fw/cl16.img\n");
  server.serve("fw/cl16.img", build_container(spec));
  emu::emulated_bus bus;
  auto headset = std::make_shared<emu::classic_headset>(kVendorId, kPid);
  headset->version = emu::version_bytes{1, 0, 0, 0, 3};
  headset->hold_button_from_query(3);
  bus.plug(headset);
  scoped_hid_backend hid_guard(bus);
  controller_services s = default_controller_services();
  s.base_url = [url = server.base_url()] { return url; };
  controller = std::make_unique<device_controller>(std::move(s));

  headless_result r = run();
  EXPECT_EQ(r.outcome, headless_outcome::updated) << r.code << " " << r.meaning << "\n" << log.text();
  EXPECT_GE(events.prompts, 1);
  EXPECT_EQ(events.prompts_done, events.prompts);
  EXPECT_GE(headset->button_queries(), 3);
  EXPECT_EQ(prompt_listener(), 0u);
  controller.reset();
  catalogue_testing::reset();
}

}  // namespace
}  // namespace zr

namespace zr {
namespace {

// What the desktop program does before it joins its workers: the demo's devices end for good.
// A handle open in a worker fails at once, a read that waits returns, and a re-plug that was
// scheduled (the demo plugs its headset some seconds after Start) never comes.
TEST_F(end_to_end, EndedDevicesFailAtOnceAndNeverReturn) {
  start();
  emu::emulated_bus& bus = demo.bus();
  const auto paths = bus.enumerate(kVendorId, demo.product_id());
  ASSERT_FALSE(paths.empty());
  hid_handle h = bus.open(paths.front().path);
  ASSERT_NE(h, nullptr);
  bool replugged = false;
  bus.schedule(clock.now_ms() + 4000, [&] { replugged = true; });

  demo.end_devices();
  const std::int64_t before = clock.now_ms();
  std::uint8_t buf[67] = {};
  EXPECT_EQ(bus.read(h, buf, sizeof buf, 60'000), kHidGone);
  EXPECT_EQ(clock.now_ms(), before);
  clock.advance(10'000);
  EXPECT_TRUE(bus.enumerate(kVendorId, 0).empty());
  EXPECT_FALSE(replugged);
  EXPECT_FALSE(bus.is_plugged(&demo.headset()));
  bus.close(h);
}

}  // namespace
}  // namespace zr
