// SPDX-License-Identifier: GPL-3.0-or-later
// The controller against doubles: a handler table whose slots are test functions, and an HTTP
// client that serves fixed bodies. The end-to-end tests run the same flows on the emulator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "app/device_controller.hpp"
#include "app/headless_update.hpp"
#include "app/update_flow.hpp"
#include "app/update_history.hpp"
#include "device/result_codes.hpp"
#include "device/version.hpp"
#include "platform/clock.hpp"
#include "platform/http_client.hpp"
#include "platform/log.hpp"
#include "platform/sha256.hpp"
#include "support/events.hpp"
#include "support/hostile_files.hpp"
#include "support/wait.hpp"

namespace zr {
namespace {

using testing_support::set_option;

using testing_support::name_of;
using testing_support::next_result;
using testing_support::reason_of;
using testing_support::update_code;

using testing_support::wait_until;

// The HTTP double looks bodies up by full URL, so the tests build their keys from this base and a
// path.
constexpr const char* kBase = "https://fw.test/halvobluetoothmanager/";
constexpr std::uint16_t kPid = 0x5410;

// The one headset the doubles pretend is attached.
struct fake_headset {
  // Atomic because worker threads read it while a test may change it.
  std::atomic<std::uint16_t> attached{kPid};
  std::string version = "v1.0build3";
  // The version reported once an update has taken effect. Its normal form, 2.0, is the one the
  // fixture's list offers.
  std::string version_after = "v2.0build1";
  bool read_fails = false;
  bool fill_whole_buffer = false;
  int update_status = 0;
  bool applies = true;  // a successful procedure changes the reported version
  int updates = 0;
  std::string last_file_path;
  std::size_t last_size = 0;
  std::atomic<bool> hold_update{false};  // the procedure blocks, ignoring every flag
  std::atomic<bool> in_update{false};
  std::mutex mutex;
};
// The handler table holds plain function pointers, which cannot capture the fixture, so the fakes
// reach the headset through this global. It must be set for as long as a worker can run.
fake_headset* g_headset = nullptr;

int fake_read_version(std::uint16_t, char* buf, int size) {
  std::lock_guard lock(g_headset->mutex);
  if (g_headset->read_fails) return kErrRead;
  // Fills the buffer to its last byte and writes no terminator, so ending the string is left to
  // the caller.
  if (g_headset->fill_whole_buffer) {
    std::memset(buf, '7', static_cast<std::size_t>(size));
    return 0;
  }
  std::snprintf(buf, static_cast<std::size_t>(size), "%s", g_headset->version.c_str());
  return 0;
}

int fake_update(std::uint16_t, const firmware_source* source) {
  // Raised before the blocking loop, so a test can wait for it and know that the procedure has
  // begun.
  g_headset->in_update = true;
  while (g_headset->hold_update.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Locked after the hold loop, so version reads are not blocked while the procedure is held.
  std::lock_guard lock(g_headset->mutex);
  g_headset->updates++;
  // Firmware handed over from memory has no path and is recorded as an empty one.
  g_headset->last_file_path = source->file_path ? source->file_path : "";
  g_headset->last_size = source->size;
  // These are the statuses after which the controller goes on to wait for the new version; a write
  // or execute error leaves the old one in place.
  if (g_headset->applies && (g_headset->update_status == 0 || g_headset->update_status == kErrIm501Load ||
                             g_headset->update_status == kErrNoUpdateProcedure))
    g_headset->version = g_headset->version_after;
  g_headset->in_update = false;
  return g_headset->update_status;
}

constexpr device_handler make_table(bool with_update) {
  device_handler h{};
  h.read_version = fake_read_version;
  // The empty slot stands for a product that can be detected but not updated.
  h.update_firmware = with_update ? fake_update : nullptr;
  return h;
}
constexpr device_handler kTable = make_table(true);
constexpr device_handler kTableWithoutUpdate = make_table(false);

// Serves bodies by URL; a held URL answers only when released, polling the go-on test.
class fake_http final : public http_client {
 public:
  std::map<std::string, std::string> bodies;
  std::atomic<bool> hold{false};
  std::atomic<int> requests{0};
  std::atomic<bool> in_request{false};

  http_result get(const http_request& r) override {
    requests++;
    in_request = true;
    // Clears the flag on whichever return path is taken.
    struct done_flag {
      std::atomic<bool>& f;
      ~done_flag() { f = false; }
    } guard{in_request};
    http_result result;
    while (hold.load()) {
      // A held request ends in two ways: the test releases it, or the worker is told to stop,
      // which is reported as cancelled without a status.
      if (r.keep_going && !r.keep_going()) {
        result.error = http_error::cancelled;
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto it = bodies.find(r.url);
    // A URL without a body answers 404. That is a status and not an error, so the caller has to
    // look at both.
    result.status = it == bodies.end() ? 404 : 200;
    http_response_info info{result.status, it == bodies.end() ? 0 : it->second.size()};
    if (r.on_response && !r.on_response(info)) {
      result.error = http_error::refused_by_sink;
      return result;
    }
    if (it == bodies.end()) return result;
    const auto* data = reinterpret_cast<const std::uint8_t*>(it->second.data());
    // Bodies arrive in pieces of up to 4096 bytes: 10000 bytes come as 4096, 4096 and 1808. The
    // stop test runs before each piece. An empty body makes no pass, so on_body is not called for
    // it.
    for (std::size_t at = 0; at < it->second.size(); at += 4096) {
      if (r.keep_going && !r.keep_going()) {
        result.error = http_error::cancelled;
        return result;
      }
      std::size_t n = std::min<std::size_t>(4096, it->second.size() - at);
      if (r.on_body && !r.on_body(data + at, n)) {
        result.error = http_error::refused_by_sink;
        return result;
      }
      result.body_bytes += n;
      if (r.on_progress) r.on_progress(result.body_bytes, it->second.size());
    }
    return result;
  }
};

// One fixture for all the tests: virtual clock, HTTP double and headset double are put in place
// before make() builds a controller on them. A test then drives an update_flow and reads the
// events its worker sends to window. Members are declared so that each double outlives the guard
// that installs it.
struct controller_fixture : testing::Test {
  virtual_clock clock;
  scoped_clock clock_guard{clock};
  fake_http http;
  scoped_http_client http_guard{http};
  fake_headset headset;
  product_record record{kPid, "ZR1", &kTable, "ZR1"};
  product_record record_without_update{0x4242, "HD42", &kTableWithoutUpdate, nullptr};
  std::string name_answer = "ZR1";
  // Makes the next catalogue lookup throw, once.
  std::atomic<bool> throw_in_find{false};
  std::atomic<std::uint16_t> also_attached{0};  // a second headset, seen only when asked for by ID
  std::function<void()> on_version_wait;        // runs as the post-update wait begins
  std::atomic<int> name_reads{0};
  std::unique_ptr<device_controller> controller;
  event_queue window;

  controller_fixture() {
    g_headset = &headset;
    // List lines are name, version and path, with a language before the path in some tests. The
    // second product checks that the lookup goes by name.
    http.bodies[std::string(kBase) + "Firmware"] = "ZR1:v2.0:fw/zr1_v2.bin\nZR2:v1.1:fw/zr2.bin\n";
    http.bodies[std::string(kBase) + "fw/zr1_v2.bin"] = std::string(10000, 'F');
  }
  ~controller_fixture() override {
    // The order matters. A worker held in a double could not end, so the holds go first. Then the
    // controller goes with its workers, and last the pointer those workers use.
    headset.hold_update = false;
    http.hold = false;
    controller.reset();
    g_headset = nullptr;
  }

  // A second call replaces the controller of the first, so references to the old one are no longer
  // valid. The limit is how long a join waits for a worker.
  device_controller& make(int join_limit_ms = 2000) {
    controller_services s = default_controller_services();
    s.register_handlers = [] {};
    s.base_url = [] { return std::string(kBase); };
    s.find_any_product = [this] { return headset.attached.load(); };
    s.product_attached = [this](std::uint16_t id) {
      return id == headset.attached.load() || id == also_attached.load();
    };
    s.find_product = [this](std::uint16_t id) -> const product_record* {
      // exchange() resets the flag as it reads it, so the lookups after the failing one work
      // again.
      if (throw_in_find.exchange(false)) throw std::runtime_error("catalogue gone");
      if (id == record.product_id) return &record;
      if (id == record_without_update.product_id) return &record_without_update;
      return nullptr;
    };
    s.read_device_identity = [](std::uint16_t id, const std::string& known) {
      device_identity d;
      char text[8];
      // "0x5410" and its terminator take 7 of the 8 bytes.
      std::snprintf(text, sizeof text, "0x%04X", id);
      d.product_id_text = text;
      // The version read during detection is passed through, without another read from the
      // headset.
      d.version = known;
      return d;
    };
    s.read_device_name = [this](std::string& model) {
      ++name_reads;
      model = name_answer.empty() ? "" : "Model " + name_answer;
      return name_answer;
    };
    // The post-update wait of the identity readout, shortened to its essentials.
    s.wait_for_version = [this](const product_record* p, std::uint16_t id, const std::string& expected,
                                std::string& seen, const std::atomic<bool>& keep_running, std::string& seen_text) {
      if (on_version_wait) on_version_wait();
      // Both sides are compared in normal form, so v2.0build1 confirms 2.0. With nothing to
      // expect, the wait fails at once.
      std::string e = normalize_version(expected);
      if (e.empty()) return false;
      seen.clear();
      // Clock time, not real time: 3 seconds to settle, then up to 20 reads a second apart, 23
      // seconds at most.
      sleep_ms(3000);
      // A worker stopped before the first read leaves the loop with seen still empty.
      for (int i = 0; i < 20 && keep_running.load(); ++i) {
        char buf[256] = {};
        // A failed read does not end the wait, since a headset may be away while it restarts.
        if (p->handler->read_version(id, buf, 256) == 0) {
          // Kept even when it does not match, so the caller can show what the headset last
          // reported.
          seen = normalize_version(buf);
          seen_text = buf;
          if (seen == e) return true;
        }
        sleep_ms(1000);
      }
      return false;
    };
    controller = std::make_unique<device_controller>(std::move(s), join_limit_ms);
    return *controller;
  }

  // Waits for the worker's own end, leaving its flag alone.
  void wait_for_workers() {
    // An event can come before its worker has ended, so tests wait here before they look at what
    // the worker does last.
    ASSERT_TRUE(wait_until([&] { return !controller->any_worker_alive(); }));
  }

  app_event expect_event(int real_ms = 5000) {
    auto m = next_result(window, real_ms);
    EXPECT_TRUE(m.has_value()) << "no message";
    // A missing message has already failed the test; the blank event lets the remaining checks run
    // without reading an empty optional.
    return m.value_or(app_event{});
  }

  // Detection to "detection_finished" through the flow steps, as the connecting screen does.
  void detect(update_flow& flow) {
    // A failed ASSERT leaves this helper and not the test that called it.
    ASSERT_EQ(flow.begin_detection(window.id()), kStartOk);
    app_event m = expect_event();
    ASSERT_EQ(name_of(m), "detection_finished");
    flow.detection_done();
  }

  void download(update_flow& flow) {
    ASSERT_EQ(flow.begin_download(window.id()), kStartOk);
    app_event m = expect_event();
    ASSERT_EQ(name_of(m), "download_finished");
    // Tells the flow that the result has been taken, as a screen would, before the next step
    // starts.
    flow.download_finished();
  }
};

TEST_F(controller_fixture, DetectionReadsVersionsAndListEntry) {
  device_controller& c = make();
  EXPECT_EQ(c.base_url(), kBase);
  update_flow flow(c);
  detect(flow);
  EXPECT_EQ(c.state().product_id, kPid);
  // current_version is the normal form of v1.0build3, while the identity keeps the text as the
  // headset gave it.
  EXPECT_EQ(c.state().current_version, "1.0");
  EXPECT_EQ(c.state().latest_version, "2.0");
  EXPECT_EQ(c.state().model_name, "Model ZR1");
  EXPECT_EQ(c.state().identity.product_id_text, "0x5410");
  EXPECT_EQ(c.state().identity.version, "v1.0build3");
  EXPECT_FALSE(c.state().up_to_date);
  EXPECT_EQ(c.state().selected_firmware_path, "fw/zr1_v2.bin");
  EXPECT_FALSE(c.detecting());
  EXPECT_FALSE(c.any_worker_alive());
}

// One row: the list served, the version the headset reports, and the verdict expected from the
// two.
struct verdict_case {
  const char* list;
  const char* device_version;
  bool found;
  bool up_to_date;
};

// Up to date needs equal normal forms and a single file among the product's entries. With two
// files of one version it cannot be told which of them is installed.
TEST_F(controller_fixture, UpToDateOnlyForEqualNormalFormsAndOneFile) {
  const verdict_case cases[] = {
      {"ZR1:v2.0:a.bin\n", "v2.0build7", true, true},
      {"zr1:2.0:a.bin\n", "v2.0build7", true, true},                             // key without regard to case
      {"ZR1:1.2.0:a.bin\n", "v1.2build5", true, false},                          // 1.2.0 is not 1.2
      {"ZR1:v1.0:a.bin\n", "v2.0build1", true, false},                           // older is still "other"
      {"ZR1:v2.0:English:a.bin\nZR1:v2.0:French:b.bin\n", "v2.0", true, false},  // files differ
      {"ZR1:v2.0:English:a.bin\nZR1:v2.0:French:a.bin\n", "v2.0", true, true},
      {"ZR2:v2.0:a.bin\n", "v2.0", false, false},  // product not in the list
  };
  device_controller& c = make();
  // One controller goes through all the rows, so a detection must also replace what the row before
  // left behind.
  update_flow flow(c);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.list);
    http.bodies[std::string(kBase) + "Firmware"] = k.list;
    headset.version = k.device_version;
    detect(flow);
    EXPECT_EQ(c.state().version_info.found, k.found);
    EXPECT_EQ(c.state().up_to_date, k.up_to_date);
    // The last row follows rows that filled these fields; anything left would offer another
    // product's firmware.
    if (!k.found) {
      EXPECT_TRUE(c.state().version_info.entries.empty());
      EXPECT_TRUE(c.state().selected_firmware_path.empty());
    }
  }
}

TEST_F(controller_fixture, UnreachableListFailsDetectionAndClearsTheFlag) {
  // Without a body under this URL the double answers 404.
  http.bodies.erase(std::string(kBase) + "Firmware");
  capture_log_sink debug;
  scoped_debug_sink debug_guard(debug);
  device_controller& c = make();
  update_flow flow(c);
  ASSERT_EQ(flow.begin_detection(window.id()), kStartOk);
  app_event m = expect_event();
  EXPECT_EQ(name_of(m), "detection_failed");
  EXPECT_EQ(reason_of(m), "list_not_fetched");
  // The event says why detection failed; the flag is checked once the worker has gone too.
  wait_for_workers();
  EXPECT_FALSE(c.detecting());
  // The popup stays as it is; the cause goes to the debug channel and the front ends' lines.
  EXPECT_EQ(c.state().list_fetch_failure.host, "fw.test");
  EXPECT_EQ(c.state().list_fetch_failure.cause, "HTTP 404");
  EXPECT_NE(debug.text().find("fw.test: HTTP 404 (" + std::string(kBase) + "Firmware)"), std::string::npos)
      << debug.text();
}

// An optional list lets detection go on without one. A stop must not be taken for such a missing
// list.
TEST_F(controller_fixture, StoppedDetectionEndsAtTheListEvenWhenTheListIsOptional) {
  device_controller& c = make();
  set_option(c, [&](controller_options& o) { o.list_optional = true; });  // an offline update of a local file
  update_flow flow(c);
  // The hold is not lifted in this test, so the request can end only by noticing the stop.
  http.hold = true;
  ASSERT_EQ(flow.begin_detection(window.id()), kStartOk);
  // The first request is the list, so from here on the worker is known to be waiting in it.
  ASSERT_TRUE(wait_until([&] { return http.requests.load() != 0; }));
  flow.detection_timed_out();
  EXPECT_FALSE(c.any_worker_alive());
  EXPECT_EQ(name_reads.load(), 0);  // nothing after the list is asked once stopped
  EXPECT_FALSE(window.try_take().has_value());
}

TEST_F(controller_fixture, HeadsetWithoutNameFailsDetectionForNamedProducts) {
  // The headset and the catalogue record get the same new ID, so the product is found and just the
  // empty name can fail the detection.
  headset.attached = 0x4220;
  record.product_id = 0x4220;
  name_answer.clear();
  device_controller& c = make();
  update_flow flow(c);
  ASSERT_EQ(flow.begin_detection(window.id()), kStartOk);
  EXPECT_EQ(reason_of(expect_event()), "no_device_name");
  wait_for_workers();
  // The failed detection leaves no half-known product behind.
  EXPECT_EQ(c.state().product_id, 0);
  EXPECT_FALSE(c.detecting());
}

// A headset that cannot be read yet may still be starting, so detection keeps trying until the
// caller's own timeout stops it.
TEST_F(controller_fixture, UnreadableVersionKeepsPollingWithoutMessage) {
  headset.read_fails = true;
  device_controller& c = make();
  update_flow flow(c);
  ASSERT_EQ(flow.begin_detection(window.id()), kStartOk);
  // The worker polls every 500 ms of clock time; let it run a minute of it.
  ASSERT_TRUE(wait_until([&] { return clock.now_ms() >= 1'000'000 + 60'000; }));
  EXPECT_FALSE(window.try_take().has_value());
  EXPECT_TRUE(c.detecting());
  flow.detection_timed_out();
  EXPECT_FALSE(c.any_worker_alive());
  EXPECT_FALSE(window.try_take().has_value());
}

TEST_F(controller_fixture, FullVersionBufferIsTerminatedBeforeConversion) {
  headset.fill_whole_buffer = true;
  device_controller& c = make();
  update_flow flow(c);
  detect(flow);
  // The fake wrote a 7 into each byte, the last included. 255 are left because one place goes to
  // the terminator.
  EXPECT_EQ(c.state().identity.version, std::string(255, '7'));
}

// The plain course of an update from start to finish; the tests after it change one condition at a
// time.
TEST_F(controller_fixture, UpdateInstallsTheDownloadAndConfirmsTheNewVersion) {
  device_controller& c = make();
  update_flow flow(c);
  detect(flow);
  download(flow);
  EXPECT_TRUE(c.has_cached_firmware());
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  EXPECT_FALSE(c.has_cached_firmware());  // the job owns it now
  app_event m = expect_event();
  EXPECT_EQ(name_of(m), "update_finished");
  flow.update_finished(window.id());
  EXPECT_EQ(c.state().current_version, "2.0");
  // The whole file of 10000 bytes reached the procedure, not just its last piece.
  EXPECT_EQ(headset.last_size, 10000u);
  EXPECT_EQ(prompt_listener(), 0u);
  EXPECT_FALSE(c.any_worker_alive());
}

// A procedure's status and whether the version changes, then the event and the code expected from
// them.
struct status_case {
  int procedure_status;
  bool applies;
  std::string msg;
  int lparam;
};

// The status alone does not decide. For the three that count as finished, the version read
// afterwards does: with kErrIm501Load the update succeeds if the new version appears and fails as
// unconfirmed if not. Other errors are passed on as they are.
TEST_F(controller_fixture, ProcedureResultsAndTheVersionWait) {
  const status_case cases[] = {
      {0, true, "update_finished", 0},
      {kErrIm501Load, true, "update_finished", 0},          // finished: the wait decides
      {kErrNoUpdateProcedure, true, "update_finished", 0},  // finished: the wait decides
      {kErrIm501Load, false, "update_failed", kErrVersionNotConfirmed},
      {0, false, "update_failed", kErrVersionNotConfirmed},
      {kErrWrite, false, "update_failed", kErrWrite},
      {kErrExecute, false, "update_failed", kErrExecute},
  };
  device_controller& c = make();
  update_flow flow(c);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.procedure_status);
    // The row before may have left v2.0 installed, so each starts again from the old version.
    headset.version = "v1.0build3";
    headset.update_status = k.procedure_status;
    headset.applies = k.applies;
    detect(flow);
    download(flow);
    ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
    app_event m = expect_event();
    flow.update_finished(window.id());
    EXPECT_EQ(name_of(m), k.msg);
    EXPECT_EQ(update_code(m), k.lparam);
    // The version the wait last read (or the old one) is what the finish screen shows.
    EXPECT_EQ(c.state().current_version, k.applies ? "2.0" : "1.0");
  }
}

TEST_F(controller_fixture, PickedLanguageEntryIsExpectedAfterTheUpdate) {
  // The two entries differ in version and in file, so a mix-up shows in the confirmed version as
  // well as in the size.
  http.bodies[std::string(kBase) + "Firmware"] = "ZR1:v2.0:English:fw/en.bin\nZR1:v2.1:French:fw/fr.bin\n";
  http.bodies[std::string(kBase) + "fw/fr.bin"] = "french firmware";
  // 2.1 is the second entry's version; a wait for the first entry's 2.0 would fail this update.
  headset.version_after = "v2.1build4";
  device_controller& c = make();
  update_flow flow(c);
  detect(flow);
  EXPECT_EQ(flow.pick_entry(1), "2.1");
  EXPECT_EQ(flow.pick_entry(5), "");  // out of range: nothing changes
  EXPECT_EQ(c.state().selected_firmware_path, "fw/fr.bin");
  download(flow);
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  app_event m = expect_event();
  EXPECT_EQ(name_of(m), "update_finished") << update_code(m);
  EXPECT_EQ(c.state().current_version, "2.1");
  // The size is that of the French file, which shows that the download followed the pick.
  EXPECT_EQ(headset.last_size, std::strlen("french firmware"));
}

// Two entries of one file: the wait expects the version of the entry picked, not of the
// first entry that names the file.
TEST_F(controller_fixture, EntriesSharingAFileAreToldApartByTheirIndex) {
  // In the last row entry 1 promises 2.1 but the headset reports 2.0. Going by the file name would
  // find entry 0 first and wrongly accept that.
  const struct {
    int pick;
    const char* version_after;
    std::string msg;
    const char* shown;
  } cases[] = {
      {1, "v2.1build4", "update_finished", "2.1"},
      {0, "v2.0build1", "update_finished", "2.0"},
      {1, "v2.0build1", "update_failed", "2.0"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.pick);
    http.bodies[std::string(kBase) + "Firmware"] = "ZR1:v2.0:English:fw/all.bin\nZR1:v2.1:French:fw/all.bin\n";
    http.bodies[std::string(kBase) + "fw/all.bin"] = "shared firmware";
    headset.version = "v1.0";
    headset.version_after = k.version_after;
    device_controller& c = make();
    update_flow flow(c);
    detect(flow);
    // Entering the versions screen selects the first entry, so the pick has to come after it.
    flow.enter_versions(window.id());
    flow.pick_entry(k.pick);
    download(flow);
    ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
    app_event m = expect_event();
    flow.update_finished(window.id());
    EXPECT_EQ(name_of(m), k.msg) << update_code(m);
    if (k.msg == "update_failed") {
      EXPECT_EQ(update_code(m), kErrVersionNotConfirmed);
    }
    EXPECT_EQ(c.state().current_version, k.shown);
  }
}

TEST_F(controller_fixture, OnlyAChangeOfPathDropsTheDownloadedFirmware) {
  // Both entries have version 2.0, so nothing but the path can tell the two selections apart.
  http.bodies[std::string(kBase) + "Firmware"] = "ZR1:v2.0:English:fw/en.bin\nZR1:v2.0:French:fw/fr.bin\n";
  http.bodies[std::string(kBase) + "fw/en.bin"] = "english";
  device_controller& c = make();
  update_flow flow(c);
  detect(flow);
  flow.enter_versions(window.id());
  download(flow);
  // Selecting the same path again keeps the download; otherwise going back to a screen would fetch
  // the file once more.
  flow.enter_versions(window.id());  // shown again: the same first entry
  EXPECT_EQ(flow.pick_entry(0), "2.0");
  EXPECT_TRUE(c.has_cached_firmware());
  flow.pick_entry(1);
  // The cached bytes belong to the English file and must not be installed as the French one.
  EXPECT_FALSE(c.has_cached_firmware());
  EXPECT_EQ(c.state().selected_firmware_path, "fw/fr.bin");
  flow.enter_versions(window.id());  // back to the first entry
  EXPECT_EQ(c.state().selected_firmware_path, "fw/en.bin");
}

// Downloaded firmware is tied to the path and the product it was fetched for. Changing either
// before the update must stop it before the procedure is called.
TEST_F(controller_fixture, FirmwareOfAnotherPathOrProductIsDropped) {
  http.bodies[std::string(kBase) + "Firmware"] = "ZR1:v2.0:English:fw/zr1_v2.bin\nZR1:v2.0:French:fw/other.bin\n";
  device_controller& c = make();
  update_flow flow(c);
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    // Also undoes the change of the pass before: detection sets the product and the entry again.
    detect(flow);
    download(flow);
    if (variant == 0)
      flow.pick_entry(1);  // another path, without a new download
    else
      c.set_product(0x5412);  // another product
    ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
    app_event m = expect_event();
    flow.update_finished(window.id());
    EXPECT_EQ(name_of(m), "update_failed");
    EXPECT_EQ(update_code(m), kUpdateNoFirmware);
    // Still 0 after both passes: the update ended before it reached the headset.
    EXPECT_EQ(headset.updates, 0);
  }
}

TEST_F(controller_fixture, UpdateWithoutDownloadReportsNoFirmware) {
  device_controller& c = make();
  update_flow flow(c);
  detect(flow);
  // The start itself succeeds; the lack of firmware is found by the worker and comes as an event.
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  app_event m = expect_event();
  EXPECT_EQ(name_of(m), "update_failed");
  EXPECT_EQ(update_code(m), kUpdateNoFirmware);
}

TEST_F(controller_fixture, HandlerWithoutUpdateProcedureReportsMinus11) {
  headset.attached = record_without_update.product_id;
  // The entry points to a file that is served, so the download succeeds and only the empty
  // procedure slot is left to fail.
  http.bodies[std::string(kBase) + "Firmware"] = "HD42:v2.0:fw/zr1_v2.bin\n";
  name_answer = "HD42";
  device_controller& c = make();
  update_flow flow(c);
  detect(flow);
  download(flow);
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  app_event m = expect_event();
  EXPECT_EQ(name_of(m), "update_failed");
  EXPECT_EQ(update_code(m), kUpdateNoProcedure);
}

TEST_F(controller_fixture, ExceptionInTheUpdateWorkerReportsMinus15AndIsRecorded) {
  testing_files::scratch_dir dir;
  device_controller& c = make();
  // The history is set before detection, as options cannot change while a worker lives.
  set_option(c, [&](controller_options& o) { o.history_path = dir / "history.jsonl"; });
  update_flow flow(c);
  detect(flow);
  download(flow);
  // Set after detection and download, so that the one throw is not used up by an earlier lookup.
  throw_in_find = true;
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  app_event m = expect_event();
  EXPECT_EQ(name_of(m), "update_failed");
  EXPECT_EQ(update_code(m), kUpdateException);
  wait_for_workers();
  EXPECT_FALSE(c.updating());  // the worker cleared its own flag
  history_contents h = read_history(c.options().history_path);
  // A worker that ended by an exception still writes its record, with the exception's code as the
  // result.
  ASSERT_EQ(h.entries.size(), 1u);
  EXPECT_EQ(h.entries[0].result, kUpdateException);
  EXPECT_EQ(h.entries[0].outcome, kOutcomeFailed);
}

TEST_F(controller_fixture, FailedDownloadsPostDownloadFailed) {
  device_controller& c = make();
  update_flow flow(c);
  // A 404, an empty body, and an empty firmware path (a product the list does not have).
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    // Puts the list back in each pass; the variant then breaks one thing. The first removes the
    // file, the second empties it and the third lists another product only.
    http.bodies[std::string(kBase) + "Firmware"] = "ZR1:v2.0:fw/zr1_v2.bin\n";
    if (variant == 0) http.bodies.erase(std::string(kBase) + "fw/zr1_v2.bin");
    if (variant == 1) http.bodies[std::string(kBase) + "fw/zr1_v2.bin"] = "";
    if (variant == 2) http.bodies[std::string(kBase) + "Firmware"] = "ZR2:v2.0:x.bin\n";
    detect(flow);
    ASSERT_EQ(flow.begin_download(window.id()), kStartOk);
    app_event m = expect_event();
    flow.download_finished();
    EXPECT_EQ(name_of(m), "download_failed");
    EXPECT_EQ(reason_of(m), "failed");
    EXPECT_FALSE(c.has_cached_firmware());
    // In the order of the variants. An empty body counts as a failure although its status is 200.
    const char* causes[] = {"HTTP 404", "empty answer", ""};  // no path: nothing was fetched
    EXPECT_EQ(c.state().download_failure.cause, causes[variant]);
  }
}

TEST_F(controller_fixture, GoingHomeDuringDownloadDiscardsTheLateResultSilently) {
  device_controller& c = make();
  update_flow flow(c);
  detect(flow);
  // Not released before the fixture ends, so it is the stop from enter_home() that ends the
  // request.
  http.hold = true;
  ASSERT_EQ(flow.begin_download(window.id()), kStartOk);
  ASSERT_TRUE(wait_until([&] { return http.in_request.load(); }));
  // The new screen has its own queue, so a late result would be seen whether it went to the old
  // screen or the new one.
  event_queue home;
  flow.enter_home(home.id());
  EXPECT_FALSE(c.downloading());
  EXPECT_FALSE(c.any_worker_alive());
  EXPECT_FALSE(c.has_cached_firmware());
  EXPECT_FALSE(window.try_take().has_value());
  EXPECT_FALSE(home.try_take().has_value());
  EXPECT_EQ(c.state().product_id, 0);  // the device was forgotten once the worker had ended
}

// Discarding while the download runs must count for its result too: the bytes that come in later
// are not stored, and the screen gets a failure it can act on.
TEST_F(controller_fixture, DiscardDuringDownloadMakesItStale) {
  device_controller& c = make();
  update_flow flow(c);
  detect(flow);
  http.hold = true;
  ASSERT_EQ(flow.begin_download(window.id()), kStartOk);
  ASSERT_TRUE(wait_until([&] { return http.in_request.load(); }));
  c.discard_cached_firmware();
  // Released after the discard, so the outcome depends on the discard and not on a request that
  // stayed blocked.
  http.hold = false;
  app_event m = expect_event();
  EXPECT_EQ(name_of(m), "download_failed");
  flow.download_finished();
  EXPECT_FALSE(c.has_cached_firmware());
}

TEST_F(controller_fixture, StartsAreRefusedWhileAWorkerLives) {
  // A limit of 20 ms lets enter_home() return while the procedure is still blocked.
  device_controller& c = make(/*join_limit_ms=*/20);
  update_flow flow(c);
  detect(flow);
  download(flow);
  headset.hold_update = true;  // a procedure that ignores its stop flag
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  ASSERT_TRUE(wait_until([&] { return headset.in_update.load(); }));
  event_queue home;
  flow.enter_home(home.id());  // the join gives up after its limit; the slot keeps the thread
  // The flag says that nobody waits for the update any more; the thread may still be writing to
  // the headset. The refusals below therefore follow the living worker and not this flag.
  EXPECT_FALSE(c.updating());
  EXPECT_TRUE(c.any_worker_alive());
  EXPECT_EQ(c.state().product_id, kPid);  // not forgotten while the worker lives
  // Called directly, the controller just returns the refusal. No event is queued by these three,
  // as the next one taken is the flow's own detection_failed.
  EXPECT_EQ(c.start_detection(window.id()), kStartBusy);
  EXPECT_EQ(c.start_download(window.id()), kStartBusy);
  EXPECT_EQ(c.start_update(window.id()), kStartBusy);
  EXPECT_EQ(update_flow(c).start_pressed(), start_choice::busy);
  // Refusals reach the screens as their failure events, each with its reason.
  EXPECT_EQ(flow.begin_detection(window.id()), kStartBusy);
  app_event m = expect_event();
  EXPECT_EQ(name_of(m), "detection_failed");
  EXPECT_EQ(reason_of(m), "busy");
  EXPECT_EQ(flow.begin_update(window.id()), kStartBusy);
  m = expect_event();
  EXPECT_EQ(name_of(m), "update_failed");
  EXPECT_EQ(reason_of(m), "busy");
  // No procedure ran, so there is no status to report; the reason alone tells what happened.
  EXPECT_EQ(update_code(m), 0);
  EXPECT_EQ(flow.begin_download(window.id()), kStartBusy);
  m = expect_event();
  EXPECT_EQ(name_of(m), "download_failed");
  EXPECT_EQ(reason_of(m), "busy");
  headset.hold_update = false;
  ASSERT_TRUE(wait_until([&] { return !c.any_worker_alive(); }));
  EXPECT_FALSE(window.try_take().has_value());  // its late result was not posted
  EXPECT_FALSE(home.try_take().has_value());
  // Once the thread has ended, the same controller takes new work.
  EXPECT_EQ(c.start_detection(window.id()), kStartOk);
}

// The worker holds the ID of a queue that no longer exists when it finishes. Its result must
// vanish without a crash and without reaching another window.
TEST_F(controller_fixture, ALateResultForAScreenThatIsGoneIsDropped) {
  device_controller& c = make();
  update_flow flow(c);
  detect(flow);
  http.hold = true;
  {
    event_queue screen;
    ASSERT_EQ(flow.begin_download(screen.id()), kStartOk);
    ASSERT_TRUE(wait_until([&] { return http.in_request.load(); }));
  }  // the screen goes while its worker still runs
  http.hold = false;
  wait_for_workers();
  EXPECT_FALSE(window.try_take().has_value());
}

TEST_F(controller_fixture, OptionsAreTakenAtTheStartAndKeptWhileTheWorkerRuns) {
  const auto first = std::filesystem::temp_directory_path() / "zr_controller_options_a.bin";
  const auto second = std::filesystem::temp_directory_path() / "zr_controller_options_b.bin";
  { std::ofstream(first) << "first"; }
  { std::ofstream(second) << "second"; }
  device_controller& c = make();
  update_flow flow(c);
  controller_options options;
  options.local_firmware_path = first.string();
  // There is no download in this test: the local file is the source, and this is the version the
  // wait must see.
  options.expected_version_override = "2.0";
  ASSERT_TRUE(c.set_options(options));
  detect(flow);
  headset.hold_update = true;
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  // The procedure is now held with the first file, so the options are changed while they are in
  // use.
  ASSERT_TRUE(wait_until([&] { return headset.in_update.load(); }));
  options.local_firmware_path = second.string();
  EXPECT_FALSE(c.set_options(options));  // refused while a worker is alive
  // The refused options left nothing behind, not even in part.
  EXPECT_EQ(c.options().local_firmware_path, first.string());
  headset.hold_update = false;
  app_event m = expect_event();
  flow.update_finished(window.id());
  EXPECT_EQ(name_of(m), "update_finished") << update_code(m);
  EXPECT_EQ(headset.last_file_path, first.string());
  // Handed in between runs, the next start takes them.
  ASSERT_TRUE(c.set_options(options));
  // The first run installed v2.0; going back lets the second one make a change again.
  headset.version = "v1.0build3";
  detect(flow);
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  m = expect_event();
  flow.update_finished(window.id());
  EXPECT_EQ(name_of(m), "update_finished") << update_code(m);
  // The path that was refused before is used now, which shows that options are taken at the start
  // of a run.
  EXPECT_EQ(headset.last_file_path, second.string());
  std::filesystem::remove(first);
  std::filesystem::remove(second);
}

// One row: the list or none, the version demanded by the caller (empty for none), what the headset
// reports afterwards, and the result.
struct local_case {
  const char* name;
  const char* list;  // nullptr: the list cannot be fetched
  std::string expect_version;
  std::string version_after;
  std::string msg;
  int lparam;
  const char* shown_version;
};

// The expected version comes from the caller's override or, without one, from the product's list
// entry. With neither, any version the headset reports is accepted. In the second row the list
// says 2.0 and the headset 3.0: the update fails, but 3.0 is what is shown.
TEST_F(controller_fixture, LocalFirmwareFileOnlineAndOffline) {
  const auto path = std::filesystem::temp_directory_path() / "zr_controller_local.bin";
  { std::ofstream(path) << "local firmware"; }
  const char* kList = "ZR1:v2.0:fw/zr1_v2.bin\n";
  const local_case cases[] = {
      {"online: the list gives the expected version", kList, "", "v2.0build1", "update_finished", 0, "2.0"},
      {"online: another version than the list's", kList, "", "v3.0", "update_failed", kErrVersionNotConfirmed, "3.0"},
      {"online, no entry for this product: whatever the headset reports", "ZR2:v2.0:fw/zr2.bin\n", "", "v3.0",
       "update_finished", 0, "3.0"},
      {"offline: whatever the headset reports", nullptr, "", "v3.0", "update_finished", 0, "3.0"},
      {"offline, strict: matches", nullptr, "3.0", "v3.0build2", "update_finished", 0, "3.0"},
      {"offline, strict: differs", nullptr, "2.5", "v3.0", "update_failed", kErrVersionNotConfirmed, "3.0"},
  };
  device_controller& c = make();
  update_flow flow(c);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    headset.version = "v1.0build3";
    headset.version_after = k.version_after;
    if (k.list)
      http.bodies[std::string(kBase) + "Firmware"] = k.list;
    else
      http.bodies.erase(std::string(kBase) + "Firmware");
    // Counted before the row, so the difference shows the requests of this row alone.
    int downloads_before = http.requests;
    set_option(c, [&](controller_options& o) { o.local_firmware_path = path.string(); });
    set_option(c, [&](controller_options& o) { o.expected_version_override = k.expect_version; });
    // Without this the rows that have no list would already fail at detection.
    set_option(c, [&](controller_options& o) { o.list_optional = true; });
    detect(flow);
    EXPECT_EQ(c.state().version_list_fetched, k.list != nullptr);
    ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
    app_event m = expect_event();
    flow.update_finished(window.id());
    EXPECT_EQ(name_of(m), k.msg);
    EXPECT_EQ(update_code(m), k.lparam);
    EXPECT_EQ(headset.last_file_path, path.string());
    EXPECT_EQ(c.state().current_version, k.shown_version);
    EXPECT_EQ(http.requests - downloads_before, 1);  // the list only, never the container
  }
  // A local file that does not exist.
  set_option(c, [&](controller_options& o) {
    o.local_firmware_path = (std::filesystem::temp_directory_path() / "zr_controller_missing.bin").string();
  });
  set_option(c, [&](controller_options& o) { o.expected_version_override.clear(); });
  detect(flow);
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  app_event m = expect_event();
  EXPECT_EQ(name_of(m), "update_failed");
  EXPECT_EQ(update_code(m), kUpdateNoProcedure);
  std::filesystem::remove(path);
}

TEST_F(controller_fixture, ListEntryIsNeverTakenAsLocalFile) {
  const auto path = std::filesystem::temp_directory_path() / "zr_controller_entry.bin";
  { std::ofstream(path) << "not from the server"; }
  // The path names a file that exists on this machine. If a list entry could be opened as a local
  // file, the server would choose what gets installed from the disk.
  http.bodies[std::string(kBase) + "Firmware"] = "ZR1:v2.0:" + path.string() + "\n";
  device_controller& c = make();
  update_flow flow(c);
  detect(flow);
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  app_event m = expect_event();
  EXPECT_EQ(name_of(m), "update_failed");
  EXPECT_EQ(update_code(m), kUpdateNoFirmware);
  // Nothing was downloaded and the file was not picked up in its place.
  EXPECT_EQ(headset.updates, 0);
  std::filesystem::remove(path);
}

TEST_F(controller_fixture, ResetKeepsTheModelNameAndStartPressedFindsTheProduct) {
  device_controller& c = make();
  update_flow flow(c);
  headset.attached = 0x7777;  // not in the catalogue
  // A headset is attached but its ID is unknown to the catalogue, so the user is sent to the
  // instructions and no product is set.
  EXPECT_EQ(flow.start_pressed(), start_choice::connect_instructions);
  EXPECT_EQ(c.state().product_id, 0);
  headset.attached = kPid;
  EXPECT_EQ(flow.start_pressed(), start_choice::connecting);
  EXPECT_EQ(c.state().product_id, kPid);
  detect(flow);
  c.reset_device_state();
  EXPECT_EQ(c.state().product_id, 0);
  EXPECT_TRUE(c.state().current_version.empty());
  EXPECT_TRUE(c.state().identity.product_id_text.empty());
  EXPECT_FALSE(c.state().version_info.found);
  // The name outlives the reset that clears the rest of what was read from the headset.
  EXPECT_EQ(c.state().model_name, "Model ZR1");
}

}  // namespace
}  // namespace zr

namespace zr {
namespace {

TEST_F(controller_fixture, EveryUpdateAttemptIsRecordedOnce) {
  testing_files::scratch_dir dir;
  device_controller& c = make();
  // The folder "state" is not made by the test; writing the history has to create it.
  set_option(c, [&](controller_options& o) { o.history_path = dir / "state" / "history.jsonl"; });
  update_flow flow(c);
  detect(flow);
  download(flow);
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  EXPECT_EQ(name_of(expect_event()), "update_finished");
  flow.update_finished(window.id());

  // A failed procedure, from a local file.
  const auto local = dir.file("local.bin", "local firmware");
  // The second attempt differs in its source and its result, so the two records cannot be
  // confused.
  headset.update_status = kErrUpdateFailure;
  set_option(c, [&](controller_options& o) { o.local_firmware_path = local.string(); });
  detect(flow);
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  EXPECT_EQ(name_of(expect_event()), "update_failed");
  flow.update_finished(window.id());
  // The record is read after the worker has ended, since the event does not prove that it is on
  // disk.
  wait_for_workers();

  history_contents h = read_history(c.options().history_path);
  ASSERT_EQ(h.entries.size(), 2u);
  EXPECT_EQ(h.damaged, 0);
  // The newest attempt comes first, so the successful one, made earlier, is at index 1.
  const history_entry& ok = h.entries[1];
  EXPECT_EQ(ok.product_id, kPid);
  EXPECT_EQ(ok.name, "ZR1");
  EXPECT_EQ(ok.model, "Model ZR1");
  EXPECT_EQ(ok.version_before, "1.0");
  EXPECT_EQ(ok.version_after, "2.0");
  EXPECT_EQ(ok.source, "fw/zr1_v2.bin");
  EXPECT_FALSE(ok.local_file);
  // The digest is that of the bytes that were installed, worked out here from the body the double
  // served.
  EXPECT_EQ(ok.sha256, sha256_hex(std::string(10000, 'F').data(), 10000));
  EXPECT_EQ(ok.result, 0);
  EXPECT_EQ(ok.meaning, "OK");
  EXPECT_GE(ok.duration_ms, 3000);  // the version wait's settling time, on the virtual clock
  EXPECT_FALSE(ok.demo);
  EXPECT_EQ(ok.time.size(), 20u);
  const history_entry& failed = h.entries[0];
  EXPECT_EQ(failed.result, kErrUpdateFailure);
  EXPECT_EQ(failed.meaning, "Update failure");
  // The first attempt left the headset at 2.0, and a failed procedure does not change it, so
  // before and after are equal.
  EXPECT_EQ(failed.version_before, "2.0");
  EXPECT_EQ(failed.version_after, "2.0");
  EXPECT_TRUE(failed.local_file);
  EXPECT_EQ(failed.source, local.string());
  EXPECT_EQ(failed.sha256, sha256_hex("local firmware", 14));
  EXPECT_TRUE(c.history_warning().empty());
}

// An attempt stopped from outside is recorded as interrupted where it stood: a version wait cut
// short is no unconfirmed version, and a front end that ends the process mid-write records it
// itself, once.
TEST_F(controller_fixture, AnInterruptedAttemptIsRecordedOnceWhereItStood) {
  testing_files::scratch_dir dir;
  device_controller& c = make();
  set_option(c, [&](controller_options& o) { o.history_path = dir / "history.jsonl"; });
  update_flow flow(c);
  EXPECT_FALSE(c.record_interrupted_attempt()) << "no attempt runs";

  // A stop during the version wait.
  on_version_wait = [&c] { c.cancel_all_workers(); };
  detect(flow);
  download(flow);
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  wait_for_workers();
  on_version_wait = nullptr;
  history_contents h = read_history(c.options().history_path);
  ASSERT_EQ(h.entries.size(), 1u);
  EXPECT_EQ(h.entries[0].outcome, kOutcomeInterrupted);
  // The procedure itself returned 0; the interruption shows in the outcome and not in the result.
  EXPECT_EQ(h.entries[0].result, 0);
  EXPECT_EQ(h.entries[0].meaning, "interrupted after the firmware was written, before its version was confirmed");

  // The process ends while the procedure writes.
  headset.version = "v1.0build3";
  headset.hold_update = true;
  detect(flow);
  download(flow);
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  ASSERT_TRUE(wait_until([&] { return headset.in_update.load(); }));
  // Called from the test's thread while the worker is blocked, as a front end does before it ends
  // the process.
  EXPECT_TRUE(c.record_interrupted_attempt());
  // The first call has used up the attempt, so a second one finds nothing to record.
  EXPECT_FALSE(c.record_interrupted_attempt()) << "recorded twice";
  h = read_history(c.options().history_path);
  ASSERT_EQ(h.entries.size(), 2u);
  EXPECT_EQ(h.entries[0].outcome, kOutcomeInterrupted);
  EXPECT_EQ(h.entries[0].result, 0);
  EXPECT_NE(h.entries[0].meaning.find("while the firmware was being written"), std::string::npos);
  // The digest is known although the procedure has not returned.
  EXPECT_EQ(h.entries[0].sha256, sha256_hex(std::string(10000, 'F').data(), 10000));
  // The worker that goes on adds nothing.
  headset.hold_update = false;
  EXPECT_EQ(name_of(expect_event()), "update_finished");
  flow.update_finished(window.id());
  wait_for_workers();
  // The worker went on to a successful end, but the attempt had its record already and must not
  // get a second one.
  EXPECT_EQ(read_history(c.options().history_path).entries.size(), 2u);
  EXPECT_FALSE(c.record_interrupted_attempt());

  // A stop that came before the procedure began: nothing was written, and no failure either.
  set_option(c, [&](controller_options& o) { o.procedure_starting = [] { return false; }; });
  // The hook set above refuses the start at the last moment before the procedure.
  headset.version = "v1.0build3";
  detect(flow);
  download(flow);
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  // The screen still hears of a failure, as its update did not take place; the history tells the
  // two apart.
  EXPECT_EQ(name_of(expect_event()), "update_failed");
  flow.update_finished(window.id());
  wait_for_workers();
  set_option(c, [&](controller_options& o) { o.procedure_starting = nullptr; });
  h = read_history(c.options().history_path);
  ASSERT_EQ(h.entries.size(), 3u);
  EXPECT_EQ(h.entries[0].outcome, kOutcomeInterrupted);
  EXPECT_EQ(h.entries[0].result, 0);
  EXPECT_EQ(h.entries[0].meaning, "interrupted before anything was written to the headset");
}

// A local file is named by its absolute path, so the record still says which file it was when
// read from elsewhere; with no place for the history the update says so.
TEST_F(controller_fixture, LocalFilesAreRecordedAbsoluteAndAMissingPlaceIsAWarning) {
  testing_files::scratch_dir dir;
  device_controller& c = make();
  set_option(c, [&](controller_options& o) { o.history_path = dir / "history.jsonl"; });
  dir.file("ok.img", "local firmware");
  // The current folder belongs to the whole process, so it is put back before the history is read
  // and the scratch folder goes.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  update_flow flow(c);
  // A relative path, which means something else as soon as the current folder changes.
  set_option(c, [&](controller_options& o) { o.local_firmware_path = "./ok.img"; });
  detect(flow);
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  EXPECT_EQ(name_of(expect_event()), "update_finished");
  flow.update_finished(window.id());
  wait_for_workers();
  std::filesystem::current_path(before);
  history_contents h = read_history(c.options().history_path);
  ASSERT_EQ(h.entries.size(), 1u);
  EXPECT_EQ(h.entries[0].source, (dir / "ok.img").string());
  EXPECT_TRUE(c.history_warning().empty());

  set_option(c, [&](controller_options& o) {
    o.history_path.clear();
  });  // the environment named no place (XDG_STATE_HOME, HOME; LOCALAPPDATA, USERPROFILE)
  set_option(c, [&](controller_options& o) { o.local_firmware_path = (dir / "ok.img").string(); });
  headset.version = "v1.0build3";
  detect(flow);
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  // The update succeeds all the same; the missing record shows as a warning only.
  EXPECT_EQ(name_of(expect_event()), "update_finished");
  flow.update_finished(window.id());
  wait_for_workers();
  EXPECT_NE(c.history_warning().find("no place for the update history (neither "), std::string::npos)
      << c.history_warning();
}

// A digest that takes a minute of clock time: the history's entry still gives the update's
// own duration.
class slow_sha256 final : public sha256_provider {
 public:
  explicit slow_sha256(virtual_clock& clock) : clock_(clock) {}
  std::unique_ptr<sha256_stream> create() override {
    struct stream final : sha256_stream {
      explicit stream(virtual_clock& c) : inner(portable_sha256_provider().create()), clock(c) {}
      void update(const void* data, std::size_t size) override { inner->update(data, size); }
      sha256_digest finish() override {
        clock.advance(60'000);
        return inner->finish();
      }
      std::unique_ptr<sha256_stream> inner;
      virtual_clock& clock;
    };
    return std::make_unique<stream>(clock_);
  }

 private:
  virtual_clock& clock_;
};

TEST_F(controller_fixture, TheDurationIsTheUpdatesAloneWithoutTheHistorysDigest) {
  testing_files::scratch_dir dir;
  slow_sha256 slow(clock);
  // Installed before the controller is made and removed at the end of the test.
  scoped_sha256_provider slow_guard(slow);
  device_controller& c = make();
  set_option(c, [&](controller_options& o) { o.history_path = dir / "history.jsonl"; });
  update_flow flow(c);
  detect(flow);
  download(flow);
  // Taken after the download, so the difference below covers the update and its record only.
  const std::int64_t before = clock.now_ms();
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  EXPECT_EQ(name_of(expect_event()), "update_finished");
  flow.update_finished(window.id());
  wait_for_workers();
  const std::int64_t whole = clock.now_ms() - before;
  history_contents h = read_history(c.options().history_path);
  ASSERT_EQ(h.entries.size(), 1u);
  EXPECT_EQ(h.entries[0].sha256, sha256_hex(std::string(10000, 'F').data(), 10000));
  EXPECT_GE(h.entries[0].duration_ms, 3000);
  // With 3 seconds of waiting and 60 of digest the whole is 63,000 ms, which leaves at most 3,000
  // for the update. A duration with the digest in it would be far above that.
  EXPECT_LE(h.entries[0].duration_ms, whole - 60'000);
}

TEST_F(controller_fixture, AnUnwritableHistoryIsAWarningNeverAFailedUpdate) {
  testing_files::scratch_dir dir;
  device_controller& c = make();
  dir.file("plain", "x");
  set_option(c, [&](controller_options& o) {
    // "plain" is a file, so no folder of that name can be made and the write has to fail.
    o.history_path = dir / "plain" / "history.jsonl";
  });  // a file where the folder should be
  update_flow flow(c);
  detect(flow);
  download(flow);
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  EXPECT_EQ(name_of(expect_event()), "update_finished");
  flow.update_finished(window.id());
  wait_for_workers();
  EXPECT_EQ(c.state().current_version, "2.0");
  EXPECT_NE(c.history_warning().find("history"), std::string::npos) << c.history_warning();
  // The warning names the path, so the user can tell which place was refused.
  EXPECT_NE(c.history_warning().find("plain"), std::string::npos) << c.history_warning();
  // The next attempt that can write clears it.
  set_option(c, [&](controller_options& o) { o.history_path = dir / "ok" / "history.jsonl"; });
  headset.version = "v1.0build3";
  detect(flow);
  download(flow);
  ASSERT_EQ(flow.begin_update(window.id()), kStartOk);
  EXPECT_EQ(name_of(expect_event()), "update_finished");
  flow.update_finished(window.id());
  wait_for_workers();
  EXPECT_TRUE(c.history_warning().empty());
  // The first attempt is lost and not written later; the new file has the second one alone.
  EXPECT_EQ(read_history(c.options().history_path).entries.size(), 1u);
}

}  // namespace
}  // namespace zr

namespace zr {
namespace {

// With two headsets attached, the scan would return the wrong one. A picked product is asked for
// by its ID instead.
TEST_F(controller_fixture, DetectionLooksOnlyForThePickedProduct) {
  device_controller& c = make();
  update_flow flow(c);
  headset.attached = record_without_update.product_id;  // found first by the scan
  // The scan does not report this one; it answers only when its ID is asked for.
  also_attached = kPid;
  set_option(c, [&](controller_options& o) { o.only_product = kPid; });
  detect(flow);
  EXPECT_EQ(c.state().product_id, kPid);
  EXPECT_EQ(c.state().model_name, "Model ZR1");
  // 0 means no choice: detection takes what the scan finds first, here the other headset. That one
  // has no entry in the list, which does not fail the detection.
  set_option(c, [&](controller_options& o) { o.only_product = 0; });
  detect(flow);
  EXPECT_EQ(c.state().product_id, record_without_update.product_id);
}

}  // namespace
}  // namespace zr
