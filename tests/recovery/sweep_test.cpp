// SPDX-License-Identifier: GPL-3.0-or-later
// Every family with an update procedure, every fault at every phase of its update: the next
// try, from whatever the headset kept, ends on the new version, or the case is named below with
// what the user must do, which the CLI's failure text says.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>

#include "cli/terminal_output.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "emulator/models/classic_headset.hpp"
#include "emulator/models/dual_module_headsets.hpp"
#include "emulator/models/mesh_headsets.hpp"
#include "emulator/models/vp_headset.hpp"
#include "emulator/models/zr_headset.hpp"
#include "emulator/models/zr_v2_headset.hpp"
#include "families/block/block_update.hpp"
#include "families/block/model/block_headset.hpp"
#include "procedures/container_writer.hpp"
#include "recovery/sweep.hpp"
#include "support/fixture.hpp"
#include "support/vp_fixture.hpp"

namespace zr::recovery {
namespace {

using testing::pattern;

constexpr emu::version_bytes kOld{1, 0, 2, 0, 3};
constexpr emu::version_bytes kNew{2, 0, 2, 0, 1};
constexpr std::array<std::int32_t, 5> kNewBlock{2, 0, 2, 0, 1};

template <class Model>
std::shared_ptr<Model> headset_of(environment& env, std::uint16_t pid) {
  auto h = std::make_shared<Model>(kVendorId, pid);
  h->version = kOld;
  h->version_after_update = kNew;
  env.bus.plug(h);
  return h;
}

template <class Model>
std::function<void(std::uint8_t)> result_setter(const std::shared_ptr<Model>& h) {
  return [h](std::uint8_t v) { h->apply_result = v; };
}

std::vector<std::uint8_t> blocks_of(std::uint32_t pid, const std::vector<std::vector<std::uint8_t>>& images) {
  container_spec spec;
  spec.product_id = pid;
  for (const auto& image : images) spec.blocks.push_back(block_spec{image, {}, {}});
  return build_container(spec);
}

block_spec typed(std::int32_t type, std::vector<std::uint8_t> bytes, std::string file_name = {}) {
  block_spec b;
  b.bytes = std::move(bytes);
  b.extended = extended_info{type, true, kNewBlock, std::move(file_name)};
  return b;
}

std::function<std::vector<std::uint8_t>(std::uint16_t)> two_images() {
  return [](std::uint16_t pid) { return blocks_of(pid, {pattern(2100, 1), pattern(700, 2)}); };
}

std::function<std::vector<std::uint8_t>(std::uint16_t)> typed_blocks(std::int32_t second_type,
                                                                     std::string file_name = {}) {
  return [second_type, file_name](std::uint16_t pid) {
    container_spec spec;
    spec.product_id = pid;
    spec.force_extended_table = true;
    spec.blocks = {typed(0, pattern(117, 3)), typed(second_type, pattern(700, 4), file_name)};
    return build_container(spec);
  };
}

rig rig_of(std::shared_ptr<emu::headset_model> headset, std::shared_ptr<emu::headset_model> module = nullptr,
           std::vector<std::shared_ptr<emu::emulated_device>> beside = {},
           std::function<void(std::uint8_t)> set_apply_result = {}) {
  rig r;
  r.headset = std::move(headset);
  r.module = std::move(module);
  r.beside = std::move(beside);
  r.set_apply_result = std::move(set_apply_result);
  return r;
}

// ---- the families ----

const step_code kImageStart{role::headset, 0x05, step::image_start, "image start"};
const step_code kChunk{role::headset, 0x06, step::chunk, "chunk"};
const step_code kImageEnd{role::headset, 0x07, step::command, "image end"};
const step_code kLastChunk{role::headset, 0x0E, step::chunk, "last chunk"};
const step_code kButton{role::headset, 0x0D, step::command, "button"};
const step_code kApply{role::headset, 0x08, step::command, "apply"};
const step_code kResult{role::headset, 0x0A, step::result, "result"};

rig classic_rig(environment& env, std::uint16_t pid) { return rig_of(headset_of<emu::classic_headset>(env, pid)); }

rig zr_rig(environment& env, std::uint16_t pid, bool download_mode) {
  auto h = headset_of<emu::zr_headset>(env, pid);
  h->needs_download_mode = download_mode;
  return rig_of(h, nullptr, {}, result_setter(h));
}

rig zr_v2_rig(environment& env, std::uint16_t pid) {
  auto h = headset_of<emu::zr_v2_headset>(env, pid);
  return rig_of(h, h->mesh, {}, result_setter(h));
}

rig mesh_report_rig(environment& env, std::uint16_t pid) {
  auto h = headset_of<emu::mesh_report_headset>(env, pid);
  env.bus.plug(h->mesh);
  return rig_of(h, h->mesh, {h->mesh}, result_setter(h));
}

rig companion_rig(environment& env, std::uint16_t pid) {
  auto h = headset_of<emu::mesh_companion_headset>(env, pid);
  env.bus.plug(h->companion);
  return rig_of(h, h->companion, {h->companion}, result_setter(h));
}

rig mesh_long_rig(environment& env, std::uint16_t pid) {
  auto h = headset_of<emu::mesh_long_headset>(env, pid);
  return rig_of(h, h->mesh, {}, result_setter(h));
}

// The primary chip is the headset, the secondary the module beside it.
rig dual_rig(environment& env, emu::dual_module_headset (*make)(std::uint16_t)) {
  emu::dual_module_headset h = make(kVendorId);
  for (const auto& m : {h.primary, h.secondary}) {
    m->version = kOld;
    m->version_after_update = kNew;
  }
  h.plug(env.bus);
  return rig_of(h.primary, h.secondary, {h.secondary}, [p = h.primary, s = h.secondary](std::uint8_t v) {
    p->apply_result = v;
    s->apply_result = v;
  });
}

// hd_41: the headset knows what each image installs; the firmware record of the container
// names the version the Bluetooth image installs.
const std::vector<std::uint8_t> kVpFirmware = pattern(2100, 19);
const std::vector<std::uint8_t> kVpPrompts = pattern(1100, 20);
constexpr emu::version_bytes kVpInstalled{1, 3, 0, 0, 7};

rig vp_rig(environment& env, std::uint16_t pid) {
  auto h = std::make_shared<emu::vp_headset>(kVendorId, pid);
  h->version = {1, 2, 0, 0, 5};
  h->voice_prompts = {1, 2, 3};
  h->register_image(kVpFirmware, emu::image_effect{kVpInstalled, std::nullopt});
  h->register_image(kVpPrompts, emu::image_effect{std::nullopt, emu::vp_version{1, 2, 4}});
  env.bus.plug(h);
  rig r = rig_of(h);
  // The model decides each apply's result from its cycle's plan.
  r.set_apply_result = [h](std::uint8_t v) { h->cycle_faults[h->cycle()].result = v; };
  r.clear_model_faults = [h] { h->cycle_faults.clear(); };
  return r;
}

rig block_rig(environment& env, std::uint16_t pid, bool camera, bool with_companion, bool camera_restarts = false,
              const std::string& camera_file = "QTRLX.BRN") {
  auto h = headset_of<emu::block_headset>(env, pid);
  h->has_camera = camera;
  h->volumes = &env.volumes;
  h->camera_volume = env.camera_volume;
  h->camera_restarts_headset = camera_restarts;
  h->camera_file_name = camera_file;
  rig r = rig_of(h, nullptr, {}, result_setter(h));
  if (camera) {
    r.lose_camera_disk = [h] { h->disk_never_returns = true; };
    r.clear_model_faults = [h] { h->disk_never_returns = false; };
  }
  if (with_companion) {
    auto c = std::make_shared<emu::long_framing_headset>(kVendorId, kBlockCompanionProductId, "emu/companion");
    env.bus.plug(c);
    r.beside.push_back(c);
  }
  return r;
}

const std::vector<step_code> kClassicSteps{kImageStart, kChunk, kImageEnd, kButton, kApply};
const std::vector<step_code> kZrSteps{
    {role::headset, 0x0E, step::command, "download mode"}, kImageStart, kChunk, kImageEnd, kButton, kApply, kResult};
const std::vector<step_code> kZrV2Steps{{role::headset, 0x0F, step::command, "mesh mode on"},
                                        {role::headset, 0x10, step::command, "mesh mode off"},
                                        {role::module, 0x00, step::command, "mesh ping"},
                                        {role::module, 0x05, step::image_start, "mesh image start"},
                                        {role::module, 0x06, step::chunk, "mesh chunk"},
                                        {role::module, 0x07, step::command, "mesh verify"},
                                        {role::module, 0x08, step::command, "mesh apply"},
                                        kImageStart,
                                        kChunk,
                                        kLastChunk,
                                        kImageEnd,
                                        kApply,
                                        kResult};
const std::vector<step_code> kMeshReportSteps{kImageStart,
                                              kChunk,
                                              kImageEnd,
                                              {role::headset, 0x52, step::command, "mesh apply begin"},
                                              {role::headset, 0x53, step::command, "mesh apply end"},
                                              kApply,
                                              kResult,
                                              {role::module, 0x05, step::image_start, "mesh block start"},
                                              {role::module, 0x06, step::chunk, "mesh chunk"},
                                              {role::module, 0x5B, step::command, "mesh block end"},
                                              {role::module, 0x08, step::command, "mesh apply"},
                                              {role::module, 0x48, step::command, "voice trigger"},
                                              {role::module, 0x47, step::command, "IM501 check"}};
const std::vector<step_code> kCompanionSteps{kImageStart,
                                             kChunk,
                                             kLastChunk,
                                             kImageEnd,
                                             kApply,
                                             kResult,
                                             {role::module, 0x05, step::image_start, "mesh block start"},
                                             {role::module, 0x06, step::chunk, "mesh chunk"},
                                             {role::module, 0x5B, step::command, "mesh block end"},
                                             {role::module, 0x08, step::command, "mesh apply"}};
const std::vector<step_code> kBlockSteps{{role::headset, 0x01, step::command, "block version check"},
                                         {role::headset, 0x05, step::image_start, "block start"},
                                         {role::headset, 0x06, step::chunk, "block chunk"},
                                         {role::headset, 0x5B, step::command, "block end"},
                                         kApply,
                                         kResult,
                                         {role::headset, 0x22, step::command, "camera status"},
                                         {role::headset, 0x20, step::command, "camera on"},
                                         {role::headset, 0x21, step::command, "camera restart"}};

const std::vector<step_code> kMeshLongSteps{kImageStart,
                                            kChunk,
                                            kImageEnd,
                                            {role::headset, 0x50, step::command, "mesh wake"},
                                            {role::headset, 0x52, step::command, "mesh apply begin"},
                                            {role::headset, 0x53, step::command, "mesh apply end"},
                                            kApply,
                                            kResult,
                                            {role::module, 0x05, step::image_start, "mesh image start"},
                                            {role::module, 0x06, step::chunk, "mesh chunk"},
                                            {role::module, 0x5A, step::command, "mesh chunk CRC"},
                                            {role::module, 0x5B, step::command, "mesh image end"},
                                            {role::module, 0x08, step::command, "mesh apply"},
                                            {role::module, 0x47, step::command, "IM501 check"}};
const std::vector<step_code> kDualSteps{kImageStart,
                                        kChunk,
                                        kImageEnd,
                                        kApply,
                                        kResult,
                                        {role::module, 0x05, step::image_start, "second image start"},
                                        {role::module, 0x06, step::chunk, "second chunk"},
                                        {role::module, 0x07, step::command, "second image end"},
                                        {role::module, 0x08, step::command, "second apply"},
                                        {role::module, 0x0A, step::result, "second result"}};

std::vector<std::uint8_t> mesh_long_container(std::uint16_t pid, int blocks) {
  std::vector<std::vector<std::uint8_t>> images{pattern(1100, 12), pattern(100, 13), pattern(59, 14), pattern(58, 15)};
  images.resize(static_cast<std::size_t>(blocks));
  return blocks_of(pid, images);
}

std::vector<std::uint8_t> dual_container(std::uint16_t pid) {
  return blocks_of(pid, {pattern(1100, 16), pattern(1019, 17), pattern(500, 18)});
}

const std::vector<step_code> kVpSteps{{role::headset, 0x01, step::command, "version check"},
                                      {role::headset, 0x0F, step::command, "mesh mode on"},
                                      {role::headset, 0x10, step::command, "mesh mode off"},
                                      kImageStart,
                                      kChunk,
                                      kLastChunk,
                                      kImageEnd,
                                      kApply,
                                      kResult};

const std::vector<family>& families() {
  static const std::vector<family> rows{
      {"classic_hd14", "hd_14", 0x5C14, [](environment& e) { return classic_rig(e, 0x5C14); }, two_images(),
       kClassicSteps},
      {"classic_hd16", "hd_16", 0x5610, [](environment& e) { return classic_rig(e, 0x5610); }, two_images(),
       kClassicSteps},
      {"classic_hd17", "hd_17", 0x5C17, [](environment& e) { return classic_rig(e, 0x5C17); }, two_images(),
       kClassicSteps},
      {"classic_hd18", "hd_18", 0x5520, [](environment& e) { return classic_rig(e, 0x5520); }, two_images(),
       kClassicSteps},
      {"zr_hd03", "hd_03", 0x5410, [](environment& e) { return zr_rig(e, 0x5410, true); }, two_images(), kZrSteps},
      {"zr_hd15", "hd_15", 0x5C15, [](environment& e) { return zr_rig(e, 0x5C15, false); }, two_images(), kZrSteps},
      {"block_hd35", "hd_35", 0x4510, [](environment& e) { return block_rig(e, 0x4510, false, false); },
       typed_blocks(1), kBlockSteps},
      {"block_hd36", "hd_36", 0x4510, [](environment& e) { return block_rig(e, 0x4510, false, false); },
       typed_blocks(1), kBlockSteps},
      {"block_hd38", "hd_38", 0x4510, [](environment& e) { return block_rig(e, 0x4510, false, true); }, typed_blocks(1),
       kBlockSteps},
      {"camera_hd37", "hd_37", 0x4520, [](environment& e) { return block_rig(e, 0x4520, true, false); },
       typed_blocks(2), kBlockSteps},
      {"camera_hd39", "hd_39", 0x4520, [](environment& e) { return block_rig(e, 0x4520, true, true); }, typed_blocks(2),
       kBlockSteps},
      {"camera_hd40", "hd_40", 0x4520,
       [](environment& e) { return block_rig(e, 0x4520, true, false, true, "CAMFW.BIN"); },
       typed_blocks(2, "CAMFW.BIN"), kBlockSteps},
      {"zr_v2_hd25", "hd_25", 0x3350, [](environment& e) { return zr_v2_rig(e, 0x3350); },
       [](std::uint16_t pid) {
         return blocks_of(pid, {pattern(2100, 5), pattern(130, 6)});
       },
       kZrV2Steps},
      {"zr_v2_mesh_hd20", "hd_20", 0x3150, [](environment& e) { return zr_v2_rig(e, 0x3150); },
       [](std::uint16_t pid) {
         return blocks_of(pid, {pattern(2100, 5), pattern(130, 6)});
       },
       kZrV2Steps},
      {"mesh_report_voice_hd07", "hd_07", 0x3210, [](environment& e) { return mesh_report_rig(e, 0x3210); },
       [](std::uint16_t pid) {
         return blocks_of(pid, {pattern(2100, 7), pattern(700, 8), pattern(117, 9)});
       },
       kMeshReportSteps},
      {"mesh_report_hd07", "hd_07", 0x3211, [](environment& e) { return mesh_report_rig(e, 0x3211); },
       [](std::uint16_t pid) {
         return blocks_of(pid, {pattern(2100, 7), pattern(700, 8), pattern(117, 9)});
       },
       kMeshReportSteps},
      {"mesh_companion_hd28", "hd_28", 0x5C30, [](environment& e) { return companion_rig(e, 0x5C30); },
       [](std::uint16_t pid) {
         return blocks_of(pid, {pattern(2100, 10), pattern(117, 11)});
       },
       kCompanionSteps},
      {"mesh_long_hd02", "hd_02", 0x3110, [](environment& e) { return mesh_long_rig(e, 0x3110); },
       [](std::uint16_t pid) { return mesh_long_container(pid, 3); }, kMeshLongSteps},
      {"mesh_long_voice_hd04", "hd_04", 0x3210, [](environment& e) { return mesh_long_rig(e, 0x3210); },
       [](std::uint16_t pid) { return mesh_long_container(pid, 4); }, kMeshLongSteps},
      {"mesh_long_bt_only_hd04", "hd_04", 0x321D, [](environment& e) { return mesh_long_rig(e, 0x321D); },
       [](std::uint16_t pid) { return mesh_long_container(pid, 4); }, kMeshLongSteps},
      {"mesh_long_voice_hd34", "hd_34", 0x3210, [](environment& e) { return mesh_long_rig(e, 0x3210); },
       [](std::uint16_t pid) { return mesh_long_container(pid, 4); }, kMeshLongSteps},
      {"dual_hd01", "hd_01", 0x4210, [](environment& e) { return dual_rig(e, emu::make_dual_module_headset); },
       dual_container, kDualSteps},
      {"vp_compare_hd41", "hd_41", 0x5B41, [](environment& e) { return vp_rig(e, 0x5B41); },
       [](std::uint16_t pid) {
         return testing::vp_container(pid, kVpFirmware, kVpPrompts, {1, 2, 4});
       },
       kVpSteps},
      {"dual_pwx_hd19", "hd_19", 0x4530, [](environment& e) { return dual_rig(e, emu::make_pwx_headset); },
       dual_container, kDualSteps},
  };
  return rows;
}

// ---- the cases the next try cannot mend ----

constexpr const char* kCameraInstalls =
    "the camera restarted with its new file but was not switched on again: its next switch-on installs that "
    "firmware, which outlasts the eleven rounds the procedure gives the camera to come on";

// Exact: every phase listed that a matching row has must need the user, or the entry is stale.
const std::vector<needs_user>& named_cases() {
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
  if (!a.waited) return a.code;
  return a.confirmed ? kOk : kErrVersionNotConfirmed;
}

constexpr fault kFaults[] = {fault::busy_storm,    fault::silence,        fault::disconnect, fault::refused_chunk,
                             fault::refused_image, fault::failing_result, fault::lost};

struct sweep_param {
  const family* row;
  fault what;
};

class recovery_sweep : public ::testing::TestWithParam<sweep_param> {};

TEST_P(recovery_sweep, NextTryEndsOnTheNewVersion) {
  const family& f = *GetParam().row;
  const fault what = GetParam().what;
  const baseline b = clean_run(f);
  ASSERT_FALSE(b.new_version.empty());
  int cases = 0, recovered = 0, user = 0, struck = 0;
  std::string firsts;
  std::vector<std::string> needed_user;
  for (const phase& p : b.phases) {
    if (!applies(what, p)) continue;
    SCOPED_TRACE(p.label);
    ++cases;
    const case_result r = run_case(f, b, what, p, named_cases());
    if (r.recovered) ++recovered;
    const bool first_failed = !(r.first.waited && r.first.confirmed);
    if (first_failed) ++struck;
    firsts += "  " + p.label + ": " + (first_failed ? std::to_string(controller_code(r.first)) : "ok") + "\n";
    if (r.named) {
      ++user;
      needed_user.push_back(p.label);
      // Never a silent success: the next try fails, and its text says what to do.
      const int code = controller_code(r.next);
      EXPECT_NE(code, kOk);
      const std::string text = cli::explain_update_failure(code, "", false);
      EXPECT_NE(text.find(r.named->says), std::string::npos) << text;
    }
  }
  std::cout << "recovery " << f.name << " " << fault_name(what) << ": " << cases << " phases, " << recovered
            << " recover on the next try, " << user << " need the user; the first try failed in " << struck << "\n"
            << firsts;
  for (const needs_user& n : named_cases()) {
    if (!std::string_view(f.name).starts_with(n.families)) continue;
    if (std::find(n.faults.begin(), n.faults.end(), what) == n.faults.end()) continue;
    for (const std::string& label : n.phases) {
      const bool exists =
          std::any_of(b.phases.begin(), b.phases.end(), [&](const phase& p) { return p.label == label; });
      const bool needed = std::find(needed_user.begin(), needed_user.end(), label) != needed_user.end();
      EXPECT_EQ(needed, exists) << label << " is named as needing the user but the next try mends it";
    }
  }
  // The fault reached the headset: a sweep whose faults all miss proves nothing.
  if (cases > 0) {
    EXPECT_GT(struck, 0);
  }
}

std::vector<sweep_param> all_params() {
  std::vector<sweep_param> out;
  for (const family& f : families())
    for (fault what : kFaults) out.push_back({&f, what});
  return out;
}

INSTANTIATE_TEST_SUITE_P(families, recovery_sweep, ::testing::ValuesIn(all_params()), [](const auto& info) {
  return std::string(info.param.row->name) + "_" + fault_name(info.param.what);
});

}  // namespace
}  // namespace zr::recovery
