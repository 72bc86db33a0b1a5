// SPDX-License-Identifier: GPL-3.0-or-later
// The report-framing mesh group's update and readers against the emulated headset and its
// 0x3220 module, on virtual time: what each device received, in which order and when, the
// versions after the restarts, and the result codes of every way it can end.
#include <algorithm>
#include <cstring>
#include <string>

#include "families/mesh_report/mesh_report_update.hpp"
#include "families/mesh_report/model/mesh_report_headset.hpp"
#include "support/mesh_fixture.hpp"
#include "support/watched_hid.hpp"

namespace zr::testing {
namespace {

using emu::mesh_event;
using emu::mesh_report_headset;

constexpr std::uint16_t kVoicePid = 0x3210;
constexpr std::uint16_t kPlainPid = 0x3211;

std::string text_of(const emu::version_bytes& v) {
  const std::uint8_t five[5] = {v.major, v.minor, v.kind, v.third, v.build};
  char text[64];
  format_version_text(five, text, sizeof text);
  return text;
}

std::vector<std::uint8_t> mesh_container(std::uint32_t product_id, const std::vector<std::uint8_t>& bt,
                                         const std::vector<std::uint8_t>& prompts,
                                         const std::vector<std::uint8_t>& mesh, int blocks = 3) {
  container_spec spec;
  spec.product_id = product_id;
  const std::vector<std::uint8_t>* parts[] = {&bt, &prompts, &mesh};
  for (int i = 0; i < blocks; ++i) spec.blocks.push_back(block_spec{*parts[i], {}, {}});
  return build_container(spec);
}

// When the device received its n-th command of this code (0 = the first), or -1.
std::int64_t received_at(const emu::emulated_device& d, std::uint8_t code, int n = 0) {
  for (const auto& e : d.command_log())
    if (e.code == code && n-- == 0) return e.at_ms;
  return -1;
}

class report_update_test : public mesh_test {
 protected:
  void plug_headset(std::uint16_t pid, bool with_module = true) {
    headset = plug<mesh_report_headset>(pid);
    if (with_module) bus.plug(headset->mesh);
  }

  int update(std::uint16_t pid, int blocks = 3) {
    container = mesh_container(pid, bt, prompts, mesh, blocks);
    const firmware_source source = memory_source(container);
    return update_firmware_mesh_report(pid, &source);
  }

  // The text between the module's apply line and the next line end.
  std::string apply_wait_text() const {
    const std::string text = log_text();
    const std::string line = "    Applying mesh firmware.....";
    const auto at = text.find(line);
    if (at == std::string::npos) return "missing";
    return text.substr(at + line.size(), text.find('\n', at) - at - line.size());
  }

  std::shared_ptr<mesh_report_headset> headset;
  std::vector<std::uint8_t> bt = pattern(2100, 1), prompts = pattern(700, 2), mesh = pattern(59 + 58, 3);
  std::vector<std::uint8_t> container;
};

struct product_case {
  std::uint16_t pid;
  bool voice_trigger;
};

class report_update_products : public report_update_test, public ::testing::WithParamInterface<product_case> {};

// Every product of the group updates end to end; the voice-trigger products, and only they,
// have their IM501 checked after the headset has come back.
TEST_P(report_update_products, UpdatesHeadsetAndModuleAndChecksOnlyVoiceTriggerProducts) {
  const product_case c = GetParam();
  plug_headset(c.pid);
  ASSERT_EQ(update(c.pid), kOk) << log_text();

  EXPECT_EQ(headset->images().at(0), bt);
  EXPECT_EQ(headset->images().at(1), prompts);
  EXPECT_EQ(headset->mesh->firmware(), mesh);
  EXPECT_EQ(headset->mesh->start_parameter(), 0);
  EXPECT_EQ(headset->mesh->module_applies(), 1);
  EXPECT_EQ(headset->mesh_events(), (std::vector<mesh_event>{mesh_event::apply_begin, mesh_event::module_apply,
                                                             mesh_event::module_back, mesh_event::apply_end}));
  EXPECT_EQ(headset->applies(), 1);
  EXPECT_TRUE(headset->protocol_errors().empty());
  EXPECT_TRUE(headset->mesh->protocol_errors().empty());
  EXPECT_EQ(bus.open_handles(), 0);
  // Each handle was closed before its device restarted.
  EXPECT_EQ(headset->drops_while_held(), 0);
  EXPECT_EQ(headset->mesh->drops_while_held(), 0);
  // Progress names each block by its index: the mesh block is the third.
  const std::vector<transfer_record> mesh_progress = {
      {2, 58, mesh.size()}, {2, 116, mesh.size()}, {2, mesh.size(), mesh.size()}};
  std::vector<transfer_record> seen;
  for (const transfer_record& t : progress.records)
    if (t.image == 2) seen.push_back(t);
  EXPECT_EQ(seen, mesh_progress);
  // The window opens only after the module has the whole block.
  EXPECT_GT(received_at(*headset, 0x52), received_at(*headset->mesh, 0x5B));
  // The check runs only once the headset is back from its restart.
  if (c.voice_trigger) {
    EXPECT_EQ(headset->mesh->checks(), (std::vector<int>{0, 0x47, 1}));
    EXPECT_GE(received_at(*headset->mesh, 0x48), received_at(*headset, 0x0A));
  } else {
    EXPECT_TRUE(headset->mesh->checks().empty());
  }

  const std::string text = log_text();
  const std::string mesh_line =
      c.voice_trigger ? "  Updating mesh firmware with voice trigger...\n" : "  Updating mesh firmware...\n";
  const char* in_order[] = {"  Downloading...\n",
                            "    Downloading BT firmware...\n",
                            "    Downloading Voice prompts...\n",
                            mesh_line.c_str(),
                            "    Downloading mesh firmware...\n",
                            "    Applying mesh firmware.....",
                            "done\n",
                            "  Applying bt firmware.....",
                            "done\n"};
  std::size_t at = 0;
  for (const char* piece : in_order) {
    const std::size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << " in\n" << text;
    at = found + std::strlen(piece);
  }
  // The 2 s check shows the framing's wait dots before its "done.".
  EXPECT_EQ(count_of(text, "  Checking IM501 firmware.....done.\n"), c.voice_trigger ? 1 : 0);
  EXPECT_EQ(count_of(text, "with voice trigger"), c.voice_trigger ? 1 : 0);

  // Both devices report their new versions, headset first.
  char version[64] = {};
  ASSERT_EQ(read_version_mesh_report(c.pid, version, sizeof version), kOk);
  EXPECT_EQ(version, text_of(headset->version_after_update) + "/" + text_of(headset->mesh->version_after_update));
}

INSTANTIATE_TEST_SUITE_P(group, report_update_products,
                         ::testing::Values(product_case{0x3210, true}, product_case{0x3212, true},
                                           product_case{0x3213, true}, product_case{0x3214, true},
                                           product_case{0x3216, true}, product_case{0x3219, true},
                                           product_case{0x321A, true}, product_case{0x321C, true},
                                           product_case{0x3211, false}, product_case{0x3215, false},
                                           product_case{0x3217, false}, product_case{0x321B, false},
                                           product_case{0x321D, false}, product_case{0x3220 + 0x10, false}));

struct restart_case {
  std::int64_t module_restart_ms;
  const char* dots;        // after "    Applying mesh firmware....."
  std::int64_t end_after;  // from the bare apply report to COMMAND_MESH_APPLY_END
};

class report_update_restart : public report_update_test, public ::testing::WithParamInterface<restart_case> {};

// The module is released, left 5 s and then polled once a second; the apply window closes
// only after it is back.
TEST_P(report_update_restart, ModuleIsGivenFiveSecondsThenPolledEverySecond) {
  const restart_case c = GetParam();
  plug_headset(kPlainPid);
  headset->mesh->module_restart_ms = c.module_restart_ms;
  ASSERT_EQ(update(kPlainPid), kOk) << log_text();
  EXPECT_EQ(apply_wait_text(), std::string(c.dots) + "done");
  EXPECT_EQ(received_at(*headset, 0x53) - received_at(*headset->mesh, 0x08), c.end_after);
}

INSTANTIATE_TEST_SUITE_P(waits, report_update_restart,
                         ::testing::Values(restart_case{1'000, "", 5'000}, restart_case{4'998, "", 5'000},
                                           restart_case{5'000, ".", 6'000}, restart_case{8'000, "....", 9'000}));

// The bare apply report as the host sends it, with the module released before its restart
// wait: no open finds more than the headset held.
TEST_F(report_update_test, BareApplyReportAndTheHandlesAroundIt) {
  plug_headset(kPlainPid);
  watched_hid watched(bus);
  scoped_hid_backend watched_guard{watched};
  ASSERT_EQ(update(kPlainPid), kOk) << log_text();
  std::vector<std::uint8_t> bare(kReportSize, 0);
  bare[0] = 0x01;
  bare[1] = 0x3C;
  bare[2] = 0x08;
  EXPECT_EQ(std::count(watched.output_reports.begin(), watched.output_reports.end(), bare), 1);
  ASSERT_FALSE(watched.held_at_open.empty());
  EXPECT_EQ(*std::max_element(watched.held_at_open.begin(), watched.held_at_open.end()), 1);
}

// A bare report the system refuses is -5: the window stays open, the headset is not applied.
TEST_F(report_update_test, RefusedBareApplyReportIsWriteFailure) {
  plug_headset(kVoicePid);
  watched_hid watched(bus);
  scoped_hid_backend watched_guard{watched};
  watched.refuse_report_code = 0x08;
  EXPECT_EQ(update(kVoicePid), kErrWrite);
  EXPECT_EQ(apply_wait_text(), "");
  EXPECT_EQ(received_at(*headset, 0x53), -1);
  EXPECT_EQ(headset->applies(), 0);
  EXPECT_EQ(headset->mesh->module_applies(), 0);
  EXPECT_TRUE(headset->mesh->checks().empty());
  EXPECT_EQ(bus.open_handles(), 0);
}

// A module that never comes back: 115 polls after the 5 s, then -1, the window left open and
// the headset not applied, with both handles closed.
TEST_F(report_update_test, ModuleThatNeverReturnsEndsAtTheBound) {
  plug_headset(kVoicePid);
  headset->mesh->headset_faults().never_returns = true;
  ASSERT_EQ(update(kVoicePid), kErrDeviceNotFound);
  EXPECT_EQ(apply_wait_text(), std::string(kReconnectPolls, '.'));
  EXPECT_EQ(clock.now_ms() - received_at(*headset->mesh, 0x08), 5'000 + kReconnectPolls * 1'000);
  EXPECT_EQ(headset->mesh_events(), (std::vector<mesh_event>{mesh_event::apply_begin, mesh_event::module_apply}));
  EXPECT_EQ(headset->applies(), 0);
  EXPECT_TRUE(headset->mesh->checks().empty());
  EXPECT_EQ(bus.open_handles(), 0);
}

// A headset that never comes back from its own restart: the same bound.
TEST_F(report_update_test, HeadsetThatNeverReturnsEndsAtTheBound) {
  plug_headset(kVoicePid);
  headset->headset_faults().never_returns = true;
  ASSERT_EQ(update(kVoicePid), kErrDeviceNotFound);
  EXPECT_EQ(clock.now_ms() - received_at(*headset, 0x08), 5'000 + kReconnectPolls * 1'000);
  EXPECT_TRUE(headset->mesh->checks().empty());
  EXPECT_EQ(bus.open_handles(), 0);
}

// A failed apply is -15 with its byte printed, and no IM501 step follows.
TEST_F(report_update_test, FailedApplyResultIsUpdateFailureWithoutTheCheck) {
  plug_headset(kVoicePid);
  headset->apply_result = 2;
  EXPECT_EQ(update(kVoicePid), kErrUpdateFailure);
  EXPECT_NE(log_text().find("done\nresult [2]\n"), std::string::npos) << log_text();
  EXPECT_TRUE(headset->mesh->checks().empty());
  EXPECT_EQ(bus.open_handles(), 0);
}

struct mesh_fault_case {
  const char* name;
  std::function<void(mesh_report_headset&)> arrange;
  int result;
  bool window_asked;  // the headset was sent COMMAND_MESH_APPLY_BEGIN
};

// Failures of the mesh step end the update before the headset's apply; a module that is not
// there is -10, found only after the headset's images went. The window is asked for only once
// the module holds the whole block, so a failed download leaves no window open.
TEST_F(report_update_test, MeshStepFailuresEndBeforeTheHeadsetApplies) {
  const mesh_fault_case cases[] = {
      {"module missing", [](mesh_report_headset&) {}, kErrMeshNotFound, false},
      {"a chunk acknowledged with another CRC", [](mesh_report_headset& h) { h.mesh->wrong_crc_chunk = 1; },
       kErrUnspecified, false},
      {"block CRC rejected", [](mesh_report_headset& h) { h.mesh->reject_block_crc = true; }, kErrUnsupportedCommand,
       false},
      {"apply window refused", [](mesh_report_headset& h) { h.headset_faults().refuse_command = 0x52; },
       kErrUnsupportedCommand, true},
      {"module silent", [](mesh_report_headset& h) { h.mesh->faults().silent = true; }, kErrRead, false},
  };
  for (const mesh_fault_case& c : cases) {
    SCOPED_TRACE(c.name);
    bus.unplug_all();
    log.clear();
    plug_headset(kVoicePid, std::string(c.name) != "module missing");
    c.arrange(*headset);
    EXPECT_EQ(update(kVoicePid), c.result) << log_text();
    EXPECT_EQ(headset->images().at(0), bt);
    EXPECT_EQ(headset->images().at(1), prompts);
    EXPECT_EQ(headset->applies(), 0);
    EXPECT_EQ(headset->mesh->module_applies(), 0);
    EXPECT_EQ(received_at(*headset, 0x53), -1);
    EXPECT_EQ(received_at(*headset, 0x52) >= 0, c.window_asked);
    EXPECT_FALSE(headset->mesh_apply_open());
    EXPECT_TRUE(headset->mesh->checks().empty());
    EXPECT_EQ(bus.open_handles(), 0);
  }
}

// A refused window end is the mesh step's result: the module has applied, the headset is not.
TEST_F(report_update_test, RefusedWindowEndEndsTheUpdateAfterTheModuleApplied) {
  plug_headset(kVoicePid);
  headset->headset_faults().refuse_command = 0x53;
  EXPECT_EQ(update(kVoicePid), kErrUnsupportedCommand) << log_text();
  EXPECT_EQ(headset->mesh->module_applies(), 1);
  EXPECT_EQ(headset->mesh->firmware(), mesh);
  EXPECT_GE(received_at(*headset, 0x53), 0);
  EXPECT_EQ(headset->applies(), 0);
  EXPECT_EQ(log_text().find("  Applying bt firmware"), std::string::npos) << log_text();
  EXPECT_TRUE(headset->mesh->checks().empty());
  EXPECT_EQ(bus.open_handles(), 0);
}

// Containers refused before anything is written: another product, damage, a version-1 file
// (all -13), and too few blocks for the three the group reads (-12).
TEST_F(report_update_test, ContainerRefusalsWriteNothing) {
  plug_headset(kVoicePid);
  struct container_case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int result;
  };
  auto damaged = mesh_container(kVoicePid, bt, prompts, mesh);
  damaged.back() ^= 0x01;
  container_spec v1;
  v1.with_magic = false;
  v1.blocks = {block_spec{bt, {}, {}}, block_spec{prompts, {}, {}}, block_spec{mesh, {}, {}}};
  const container_case cases[] = {
      {"another product", mesh_container(kPlainPid, bt, prompts, mesh), kErrProductMismatch},
      {"another product above 16 bits", mesh_container(0x10000 + kVoicePid, bt, prompts, mesh), kErrProductMismatch},
      {"damaged", damaged, kErrProductMismatch},
      {"version 1", build_container(v1), kErrProductMismatch},
      {"two blocks", mesh_container(kVoicePid, bt, prompts, mesh, 2), kErrInvalidFirmware},
  };
  for (const container_case& c : cases) {
    SCOPED_TRACE(c.name);
    const firmware_source source = memory_source(c.bytes);
    EXPECT_EQ(update_firmware_mesh_report(kVoicePid, &source), c.result);
  }
  EXPECT_EQ(headset->commands_received(), 0);
  EXPECT_EQ(headset->mesh->commands_received(), 0);
  EXPECT_EQ(bus.open_handles(), 0);
}

// Blocks past the third are not the group's: the module gets block 2, not the last block.
TEST_F(report_update_test, FourthBlockIsLeftOut) {
  plug_headset(kPlainPid);
  container_spec spec;
  spec.product_id = kPlainPid;
  for (const auto* part : {&bt, &prompts, &mesh}) spec.blocks.push_back(block_spec{*part, {}, {}});
  spec.blocks.push_back(block_spec{pattern(90, 4), {}, {}});
  container = build_container(spec);
  const firmware_source source = memory_source(container);
  ASSERT_EQ(update_firmware_mesh_report(kPlainPid, &source), kOk) << log_text();
  EXPECT_EQ(headset->images().at(0), bt);
  EXPECT_EQ(headset->images().at(1), prompts);
  EXPECT_EQ(headset->mesh->firmware(), mesh);
  EXPECT_EQ(headset->applies(), 1);
}

TEST_F(report_update_test, MissingHeadsetIsPrimaryNotFound) {
  auto module = std::make_shared<emu::mesh_report_module>(kVendorId);
  bus.plug(module);
  EXPECT_EQ(update(kVoicePid), kErrPrimaryNotFound);
  char version[32] = "untouched";
  EXPECT_EQ(read_version_mesh_report(kVoicePid, version, sizeof version), kErrPrimaryNotFound);
  EXPECT_STREQ(version, "untouched");
  EXPECT_EQ(module->commands_received(), 0);
  EXPECT_EQ(log_text(), "");
}

// Split and busy answers of the module are gathered as the framing says; the block's chunk
// acknowledgements are read once, so busy answers go to the check steps only.
TEST_F(report_update_test, SplitAndBusyAnswersOfTheModule) {
  plug_headset(kVoicePid);
  headset->mesh->faults().split_reports = 3;
  headset->mesh->faults().empty_reports_before = 2;
  ASSERT_EQ(update(kVoicePid), kOk) << log_text();
  EXPECT_EQ(headset->mesh->firmware(), mesh);

  headset->mesh->faults().busy_answers = 3;
  log.clear();
  EXPECT_EQ(check_voice_trigger(), kOk) << log_text();
  EXPECT_EQ(log_text(), "  Checking IM501 firmware.....done.\n");
}

struct check_case {
  const char* name;
  std::function<void(emu::mesh_report_module&)> arrange;
  std::vector<int> asked;
  int result;
};

// The IM501 check: step 0, the check, step 1, stopping at the first answer of 0 (-17) or the
// first failed exchange (its own code).
TEST_F(report_update_test, VoiceTriggerCheckStopsAtTheFirstFailure) {
  const check_case cases[] = {
      {"all three pass", [](emu::mesh_report_module&) {}, {0, 0x47, 1}, kOk},
      {"step 0 answers 0", [](emu::mesh_report_module& m) { m.failing_voice_trigger_step = 0; }, {0}, kErrIm501Load},
      {"IM501 not loaded", [](emu::mesh_report_module& m) { m.im501_loaded = false; }, {0, 0x47}, kErrIm501Load},
      {"step 1 answers 0",
       [](emu::mesh_report_module& m) { m.failing_voice_trigger_step = 1; },
       {0, 0x47, 1},
       kErrIm501Load},
      {"step 0 refused",
       [](emu::mesh_report_module& m) { m.refused_voice_trigger_step = 0; },
       {0},
       kErrUnsupportedCommand},
      {"step 1 refused",
       [](emu::mesh_report_module& m) { m.refused_voice_trigger_step = 1; },
       {0, 0x47, 1},
       kErrUnsupportedCommand},
      {"check refused",
       [](emu::mesh_report_module& m) { m.headset_faults().refuse_command = 0x47; },
       {0},
       kErrUnsupportedCommand},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    bus.unplug_all();
    log.clear();
    auto module = std::make_shared<emu::mesh_report_module>(kVendorId);
    c.arrange(*module);
    bus.plug(module);
    EXPECT_EQ(check_voice_trigger(), c.result);
    EXPECT_EQ(module->checks(), c.asked);
    // The check's 2 s add the framing's two wait dots.
    const std::string dots = c.asked.size() > 1 ? ".." : "";
    EXPECT_EQ(log_text(), "  Checking IM501 firmware..." + dots + (c.result == kOk ? "done.\n" : ""));
    EXPECT_EQ(bus.open_handles(), 0);
  }
  bus.unplug_all();
  EXPECT_EQ(check_voice_trigger(), kErrMeshNotFound);
}

// The check comes after both devices took their firmware, and its failure is the update's.
TEST_F(report_update_test, FailedCheckIsTheResultOfTheWholeUpdate) {
  const check_case cases[] = {
      {"IM501 not loaded", [](emu::mesh_report_module& m) { m.im501_loaded = false; }, {0, 0x47}, kErrIm501Load},
      {"step 1 refused",
       [](emu::mesh_report_module& m) { m.refused_voice_trigger_step = 1; },
       {0, 0x47, 1},
       kErrUnsupportedCommand},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    bus.unplug_all();
    log.clear();
    plug_headset(kVoicePid);
    c.arrange(*headset->mesh);
    EXPECT_EQ(update(kVoicePid), c.result) << log_text();
    EXPECT_EQ(headset->mesh->checks(), c.asked);
    EXPECT_EQ(headset->applies(), 1);
    EXPECT_EQ(text_of(headset->version), text_of(headset->version_after_update));
    EXPECT_EQ(headset->mesh->firmware(), mesh);
    // The 2 s check's wait dots, and no "done.".
    EXPECT_TRUE(log_text().ends_with("  Checking IM501 firmware.....")) << log_text();
    EXPECT_EQ(bus.open_handles(), 0);
  }
}

struct timeout_case {
  const char* name;
  std::function<void(emu::mesh_report_module&, std::int64_t)> delay;
  std::int64_t limit_ms;
};

// Each command to the module waits its own time for the answer: 500 ms for the version,
// 1,000 ms for a voice-trigger step and 5,000 ms for the IM501 check. An answer just inside
// is taken, one just outside is a failed read.
TEST_F(report_update_test, EachModuleCommandWaitsItsOwnTime) {
  const timeout_case cases[] = {
      {"version", [](emu::mesh_report_module& m, std::int64_t ms) { m.faults().answer_delay_ms[0x01] = ms; }, 500},
      {"voice-trigger step", [](emu::mesh_report_module& m, std::int64_t ms) { m.voice_trigger_ms = ms; }, 1'000},
      {"IM501 check", [](emu::mesh_report_module& m, std::int64_t ms) { m.check_im501_ms = ms; }, 5'000},
  };
  for (const timeout_case& c : cases) {
    for (const bool inside : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (inside ? ", inside" : ", outside"));
      bus.unplug_all();
      plug_headset(kVoicePid);
      c.delay(*headset->mesh, inside ? c.limit_ms - 10 : c.limit_ms + 10);
      char version[64] = "untouched";
      const int r =
          c.limit_ms == 500 ? read_version_mesh_report(kVoicePid, version, sizeof version) : check_voice_trigger();
      EXPECT_EQ(r, inside ? kOk : kErrRead);
      if (c.limit_ms == 500 && !inside) {
        EXPECT_STREQ(version, "untouched");
      }
      EXPECT_EQ(bus.open_handles(), 0);
    }
  }
}

// The reader: headset first, cut to the caller's size and always terminated; without the
// module -10, the headset closed and the buffer left alone.
TEST_F(report_update_test, ReadVersionHonoursSizeAndNeedsTheModule) {
  plug_headset(kPlainPid);
  const std::string whole = text_of(headset->version) + "/" + text_of(headset->mesh->version);
  char version[64];
  ASSERT_EQ(read_version_mesh_report(kPlainPid, version, sizeof version), kOk);
  EXPECT_EQ(version, whole);
  char small[6];
  std::memset(small, 'x', sizeof small);
  ASSERT_EQ(read_version_mesh_report(kPlainPid, small, sizeof small), kOk);
  EXPECT_EQ(std::string(small), whole.substr(0, 5));
  EXPECT_EQ(read_version_mesh_report(kPlainPid, nullptr, 0), kOk);

  bus.unplug(headset->mesh.get());
  std::strcpy(version, "untouched");
  EXPECT_EQ(read_version_mesh_report(kPlainPid, version, sizeof version), kErrMeshNotFound);
  EXPECT_STREQ(version, "untouched");
  EXPECT_EQ(bus.open_handles(), 0);
}

}  // namespace
}  // namespace zr::testing
