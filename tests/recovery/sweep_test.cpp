// SPDX-License-Identifier: GPL-3.0-or-later
// Every family with an update procedure, every fault at every phase of its update: the next
// try, from whatever the headset kept, ends on the new version, or the case is named below with
// what the user must do, which the CLI's failure text says.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>

#include "catalogue/registry.hpp"
#include "cli/terminal_output.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "emulator/family_model.hpp"
#include "families/mesh_long/model/mesh_long_headset.hpp"
#include "recovery/sweep.hpp"

namespace zr::recovery {
namespace {

// Every member's rows, from the entry of every family with an update procedure.
const std::vector<family>& families() {
  static const std::vector<family> rows = [] {
    std::vector<family> out;
    for (const zr::family* f : all_families())
      if (const emu::family_model* m = emu::model_of(*f))
        for (const emu::sweep_row& row : m->sweep)
          out.push_back({row.name, row.key, row.product_id,
                         [&row](environment& env) {
                           emu::bus_socket socket(env.bus);
                           return row.make(socket, {&env.volumes, env.camera_volume});
                         },
                         row.container, row.steps});
    return out;
  }();
  return rows;
}

bool has_update(const zr::family& f) {
  return std::any_of(f.members.begin(), f.members.end(),
                     [](const family_member& m) { return m.table && m.table->update_firmware; });
}

// A family with an update procedure is swept and run through hidraw only through its model
// entry: one without an entry would silently drop out of both.
TEST(family_model_entries, EveryFamilyWithAnUpdateHasOneWithRowsOfItsOwnKeys) {
  for (const zr::family* f : all_families()) {
    SCOPED_TRACE(f->name);
    const emu::family_model* m = emu::model_of(*f);
    if (!has_update(*f)) continue;
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->sweep.empty());
    EXPECT_FALSE(m->testbed.empty());
    std::vector<const char*> keys;
    for (const emu::sweep_row& r : m->sweep) keys.push_back(r.key);
    for (const emu::testbed_row& r : m->testbed) keys.push_back(r.key);
    for (const char* key : keys) {
      EXPECT_EQ(family_of_key(key), f) << key;
      const device_handler* h = handler_for_key(key);
      EXPECT_TRUE(h && h->update_firmware) << key;
    }
  }
  // Every entry is a descriptor's, once.
  for (const emu::family_model* m : emu::family_models()) {
    const auto same = [m](const zr::family* f) { return f->name == m->family; };
    EXPECT_EQ(std::count_if(all_families().begin(), all_families().end(), same), 1) << m->family;
  }
}

// The sweep's test names stay unique when rows come from several entries.
TEST(family_model_entries, SweepRowNamesAreUnique) {
  std::map<std::string, int> seen;
  for (const family& f : families()) EXPECT_EQ(++seen[f.name], 1) << f.name;
}

// ---- the cases the next try cannot mend ----

constexpr const char* kCameraInstalls =
    "the camera restarted with its new file but was not switched on again: its next switch-on installs that "
    "firmware, which outlasts the eleven rounds the procedure gives the camera to come on";

// Exact: every phase listed that a matching row has must need the user, or the entry is stale.
const std::vector<needs_user>& named_cases() {
  // An entry applies when the row's name starts with its first field and both the fault and the
  // phase label are listed. "camera_hd3" thus covers hd_37 and hd_39 but not hd_40, which has
  // entries of its own, while "camera_" covers all three. The list is static because case results
  // point into it.
  static const std::vector<needs_user> cases{
      {"mesh_long_",
       {fault::lost},
       {"module restart"},
       "the 0x3120 module never came back from its restart; the wake command leaves a module that is still "
       "restarting as it is, so only switching the headset off and on brings it back",
       "switch the headset off and on",
       [](environment&, rig& r) { dynamic_cast<emu::mesh_long_headset&>(*r.headset).power_cycle(); }},
      {"camera_hd3",
       {fault::busy_storm, fault::silence},
       {"camera restart #1", "camera status #4"},
       kCameraInstalls,
       "wait a minute",
       {}},
      {"camera_hd3", {fault::disconnect}, {"camera status #4", "camera on #3"}, kCameraInstalls, "wait a minute", {}},
      // hd_40's camera restart restarts the headset too, and the procedure waits for it.
      {"camera_hd40", {fault::busy_storm, fault::silence}, {"camera restart #1"}, kCameraInstalls, "wait a minute", {}},
      {"camera_hd40", {fault::disconnect}, {"camera on #3"}, kCameraInstalls, "wait a minute", {}},
      {"camera_hd40", {fault::lost}, {"restart #2"}, kCameraInstalls, "wait a minute", {}},
      {"camera_",
       {fault::lost},
       {"camera disk"},
       "the camera is on but its disk never came back, and the procedure only looks for a mounted disk",
       "mount the camera's disk",
       [](environment& env, rig&) { env.volumes.mount(env.camera_volume, env.clock.now_ms()); }},
  };
  return cases;
}

// The code the controller reports for an attempt: a version never confirmed is -30.
int controller_code(const attempt& a) {
  // Without a version wait the procedure's own code stands. After a wait only the confirmation
  // counts, so kErrIm501Load followed by the new version gives kOk.
  if (!a.waited) return a.code;
  return a.confirmed ? kOk : kErrVersionNotConfirmed;
}

// Lists every enumerator of fault. One added to the enum is not swept until it is added here, and
// needs a name in fault_name as well.
constexpr fault kFaults[] = {fault::busy_storm,    fault::silence,        fault::disconnect, fault::refused_chunk,
                             fault::refused_image, fault::failing_result, fault::lost};

struct sweep_param {
  const family* row;
  fault what;
};

// Holds no state: each pair of family and fault is a test of its own, and each case inside it
// builds a fresh environment.
class recovery_sweep : public ::testing::TestWithParam<sweep_param> {};

// Measures a clean update, then runs one case for each phase the fault can meet. A case that
// neither recovers nor is named fails inside run_case; this body checks the text shown for the
// named ones and that the names still hold.
TEST_P(recovery_sweep, NextTryEndsOnTheNewVersion) {
  const family& f = *GetParam().row;
  const fault what = GetParam().what;
  const baseline b = clean_run(f);
  // Without a version to wait for, no later try could be judged, so the test stops here.
  ASSERT_FALSE(b.new_version.empty());
  int cases = 0, recovered = 0, user = 0, struck = 0;
  std::string firsts;
  std::vector<std::string> needed_user;
  for (const phase& p : b.phases) {
    // A family may have no phase for a fault, such as refused_image without an image start. The
    // test then passes with zero cases, which the printed line shows.
    if (!applies(what, p)) continue;
    SCOPED_TRACE(p.label);
    ++cases;
    const case_result r = run_case(f, b, what, p, named_cases());
    if (r.recovered) ++recovered;
    // The first try is allowed to succeed, since a procedure may ride out a fault; it is only
    // counted and listed.
    const bool first_failed = !(r.first.waited && r.first.confirmed);
    if (first_failed) ++struck;
    firsts += "  " + p.label + ": " + (first_failed ? std::to_string(controller_code(r.first)) : "ok") + "\n";
    if (r.named) {
      ++user;
      needed_user.push_back(p.label);
      // Never a silent success: the next try fails, and its text says what to do.
      const int code = controller_code(r.next);
      EXPECT_NE(code, kOk);
      // The text is asked for the code of the next try, not of the first, because that is the
      // failure the user sees when told what to do.
      const std::string text = cli::explain_update_failure(code, "", false);
      EXPECT_NE(text.find(r.named->says), std::string::npos) << text;
    }
  }
  std::cout << "recovery " << f.name << " " << fault_name(what) << ": " << cases << " phases, " << recovered
            << " recover on the next try, " << user << " need the user; the first try failed in " << struck << "\n"
            << firsts;
  // The reverse check: run_case catches a failure that has no name, and this loop catches a name
  // that has no failure.
  for (const needs_user& n : named_cases()) {
    if (!std::string_view(f.name).starts_with(n.families)) continue;
    if (std::find(n.faults.begin(), n.faults.end(), what) == n.faults.end()) continue;
    for (const std::string& label : n.phases) {
      // A prefix can cover rows that lack one of the labels. Then exists and needed are both false
      // and the entry passes; only a phase the row has must really have needed the user.
      const bool exists =
          std::any_of(b.phases.begin(), b.phases.end(), [&](const phase& p) { return p.label == label; });
      const bool needed = std::find(needed_user.begin(), needed_user.end(), label) != needed_user.end();
      EXPECT_EQ(needed, exists) << label << " is named as needing the user but the next try mends it";
    }
  }
  // The fault reached the headset: a sweep whose faults all miss proves nothing.
  if (cases > 0) {
    // One failed first try is enough, as the same fault may be harmless at some phases.
    EXPECT_GT(struck, 0);
  }
}

// One parameter for each family and fault, 24 rows times 7 faults, so 168 tests, including pairs
// that turn out to have no phase.
std::vector<sweep_param> all_params() {
  std::vector<sweep_param> out;
  for (const family& f : families())
    for (fault what : kFaults) out.push_back({&f, what});
  return out;
}

// Gives names such as classic_hd14_busy_storm, so a single pair can be picked with a test filter.
// GoogleTest requires these names to be unique, which they are as long as the row names are.
INSTANTIATE_TEST_SUITE_P(families, recovery_sweep, ::testing::ValuesIn(all_params()), [](const auto& info) {
  return std::string(info.param.row->name) + "_" + fault_name(info.param.what);
});

}  // namespace
}  // namespace zr::recovery
