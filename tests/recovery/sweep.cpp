// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/sweep.hpp"

#include <algorithm>
#include <random>
#include <string_view>

#include "catalogue/identity.hpp"
#include "catalogue/registry.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"

namespace zr::recovery {

namespace fs = std::filesystem;

namespace {
// The user's pause before the next try: every restart still under way has ended by then.
constexpr std::int64_t kUserPauseMs = 120'000;
// No attempt, however the headset misbehaves, may take longer than this. The longest is a
// headset that falls silent in the version wait: 20 reads of slot 1, each given 60 s per
// device it asks (two for the mesh readers), about 34 minutes.
constexpr std::int64_t kAttemptBoundMs = 45 * 60'000;
// Sought in the command logs for two reasons: a result step is tied to the nearest one before it,
// and one in the module's log means the module has a restart to lose.
constexpr std::uint8_t kApplyCode = 0x08;
constexpr std::uint8_t kCameraRestartCode = 0x21;

const device_handler& handler_of(const family& f) {
  const device_handler* h = handler_for_key(f.key);
  EXPECT_NE(h, nullptr) << f.key;
  EXPECT_NE(h->update_firmware, nullptr) << f.key;
  return *h;
}

// The module role dereferences r.module, so it may only be asked for on a rig that has one.
// clean_run keeps to this by making module phases only when r.module is set.
emu::emulated_device& device_of(rig& r, role on) { return on == role::module ? *r.module : *r.headset; }

// The module may also be listed in r.beside, so it is skipped there and appears once.
std::vector<emu::emulated_device*> devices_of(rig& r) {
  std::vector<emu::emulated_device*> out{r.headset.get()};
  if (r.module) out.push_back(r.module.get());
  for (const auto& d : r.beside)
    if (d.get() != r.module.get()) out.push_back(d.get());
  return out;
}

// The storm has passed, the cable holds, the headset answers again: only the state the
// headset kept stays.
void clear_faults(rig& r) {
  for (emu::emulated_device* d : devices_of(r)) {
    d->faults() = emu::fault_plan{};
    // The cast gives null for a device that is no headset_model, which has only the general fault
    // plan to reset.
    if (auto* h = dynamic_cast<emu::headset_model*>(d)) h->headset_faults() = emu::headset_fault_plan{};
  }
  // Undoes the 0 that failing_result sets through the same hook. A rig may leave either hook
  // empty.
  if (r.set_apply_result) r.set_apply_result(1);
  if (r.clear_model_faults) r.clear_model_faults();
}

// A headset (or the module beside it) that vanished is plugged in again.
void replug_vanished(environment& env, rig& r) {
  env.bus.enumerate(kVendorId, 0);  // lets every restart that is due end first
  std::vector<std::shared_ptr<emu::emulated_device>> plugged{r.headset};
  plugged.insert(plugged.end(), r.beside.begin(), r.beside.end());
  for (const auto& d : plugged)
    if (!env.bus.is_plugged(d.get())) env.bus.plug(d);
}

// Losing a device is set up at once. The other faults wait in a callback tied to a command number,
// so the commands before the phase run as in the clean update.
void arm(fault what, const phase& p, rig& r) {
  if (what == fault::lost) {
    if (p.camera_disk)
      r.lose_camera_disk();
    else if (p.on == role::module)
      r.module->headset_faults().never_returns = true;
    else
      r.headset->headset_faults().lost_at_restart = p.restart;
    return;
  }
  if (what == fault::failing_result) {
    auto set = r.set_apply_result;
    emu::emulated_device& d = device_of(r, p.on);
    // Armed at the apply command and not at the result step, because the result is already decided
    // when it is read.
    d.faults().arm_at_command = p.apply_command;
    d.faults().arm = [set] { set(0); };
    return;
  }
  auto& d = dynamic_cast<emu::headset_model&>(device_of(r, p.on));
  d.faults().arm_at_command = p.command;
  emu::headset_model* dp = &d;
  const std::uint8_t code = p.code;
  switch (what) {
    case fault::busy_storm: d.faults().arm = [dp] { dp->faults().busy_forever = true; }; break;
    case fault::silence: d.faults().arm = [dp] { dp->faults().silent = true; }; break;
    case fault::disconnect:
      // The limit is the number of commands before the phase: a phase at command 7 stores 6.
      d.faults().arm = [dp, n = p.command] { dp->faults().disconnect_after_commands = n - 1; };
      break;
    case fault::refused_chunk:
      // The count is read when the callback runs, so it holds the chunks taken up to this phase
      // and not the count at setup.
      d.faults().arm = [dp] { dp->headset_faults().refuse_chunk = dp->chunks_received(); };
      break;
    case fault::refused_image: d.faults().arm = [dp, code] { dp->headset_faults().refuse_command = code; }; break;
    default: break;
  }
}

bool succeeded(const attempt& a) { return a.waited && a.confirmed; }

}  // namespace

// These strings end up in the parameterized test names, where GoogleTest accepts only letters,
// digits and underscores.
const char* fault_name(fault f) {
  switch (f) {
    case fault::busy_storm: return "busy_storm";
    case fault::silence: return "silence";
    case fault::disconnect: return "disconnect";
    case fault::refused_chunk: return "refused_chunk";
    case fault::refused_image: return "refused_image";
    case fault::failing_result: return "failing_result";
    case fault::lost: return "does_not_come_back";
  }
  return "?";
}

environment::environment() {
  std::random_device rd;
  dir = fs::temp_directory_path() / ("zr-recovery-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir / "cam" / "DCIM");
  camera_volume = volumes.add((dir / "cam").string(), true, false);
}

environment::~environment() {
  // The destructor body runs before the members are destroyed, so the devices leave the bus while
  // the clock, logs and volumes still exist.
  bus.unplug_all();
  // With an error code, remove_all reports a failure without throwing, which in a destructor would
  // end the program.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

attempt run_update(const family& f, const std::string& expected) {
  const device_handler& h = handler_of(f);
  const std::vector<std::uint8_t> bytes = f.container(f.product_id);
  // The source only points into bytes, so bytes has to stay alive and unchanged until the update
  // returns.
  firmware_source source;
  source.data = bytes.data();
  source.size = bytes.size();
  attempt a;
  const std::int64_t started = now_ms();
  a.code = h.update_firmware(f.product_id, &source);
  // Any other code ends the attempt here, with waited and confirmed both false and seen empty.
  if (a.code == kOk || a.code == kErrIm501Load || a.code == kErrNoUpdateProcedure) {
    a.waited = true;
    const product_record record{f.product_id, f.name, &h, "Sweep"};
    // Stays true throughout, so the wait is never cancelled from here.
    const std::atomic<bool> keep_running{true};
    a.confirmed = wait_for_version(&record, f.product_id, expected, a.seen, keep_running);
  }
  a.took_ms = now_ms() - started;
  // Every wait of a procedure is bounded: whatever the headset does, the attempt ends.
  EXPECT_LT(a.took_ms, kAttemptBoundMs) << f.name << " took " << a.took_ms << " ms";
  return a;
}

// Runs the update once without faults and turns what the devices logged into phases. The command
// numbers hold for run_case because it starts from a rig made the same way.
baseline clean_run(const family& f) {
  const device_handler& h = handler_of(f);
  baseline b;
  {
    // The old version is read on a rig of its own, so that this read adds no commands to the log
    // whose numbers become the phases.
    environment env;
    rig r = f.make(env);
    read_slot_text(f.product_id, h.read_version, b.old_version);
  }
  environment env;
  rig r = f.make(env);
  const std::vector<std::uint8_t> bytes = f.container(f.product_id);
  firmware_source source;
  source.data = bytes.data();
  source.size = bytes.size();
  const int code = h.update_firmware(f.product_id, &source);
  EXPECT_EQ(code, kOk) << env.log.text();
  // The counts are taken before the version is read below, since that read reaches the headset too
  // and would otherwise pass for part of the update.
  const int headset_commands = r.headset->commands_received();
  const int module_commands = r.module ? r.module->commands_received() : 0;
  const int headset_restarts = r.headset->restarts();
  env.clock.advance(kUserPauseMs);
  EXPECT_TRUE(read_slot_text(f.product_id, h.read_version, b.new_version));
  // If both versions were equal, the version wait could confirm a headset that was never updated.
  EXPECT_NE(b.new_version, b.old_version);

  auto add_steps = [&](role on, const emu::emulated_device& d, int count) {
    const auto& log = d.command_log();
    // One counter per step numbers its phases. With a step for B and the log A B B C B, the phases
    // are B #1 at command 2 and B #2 at command 5; command 3 continues a run and is skipped.
    std::vector<int> seen(f.steps.size(), 0);
    for (int i = 0; i < count; ++i) {
      for (std::size_t s = 0; s < f.steps.size(); ++s) {
        const step_code& sc = f.steps[s];
        if (sc.on != on || sc.code != log[i].code) continue;
        // A run of one command (the chunks of one image) is one phase: its first command.
        if (i > 0 && log[i - 1].code == sc.code) continue;
        phase p;
        p.label = std::string(sc.label) + " #" + std::to_string(++seen[s]);
        p.on = on;
        p.command = i + 1;
        p.code = sc.code;
        p.kind = sc.kind;
        // Walks back to the nearest apply. If there is none, apply_command stays 0 and applies()
        // keeps failing_result away from this phase.
        if (sc.kind == step::result)
          for (int j = i - 1; j >= 0; --j)
            if (log[j].code == kApplyCode) {
              p.apply_command = j + 1;
              break;
            }
        b.phases.push_back(p);
      }
    }
  };
  add_steps(role::headset, *r.headset, headset_commands);
  if (r.module) add_steps(role::module, *r.module, module_commands);
  // Makes sure the headset's very first command is a phase even when no step names it. Looking at
  // the front is enough, because the headset's steps were added first and in log order.
  if (headset_commands > 0 &&
      (b.phases.empty() || b.phases.front().command != 1 || b.phases.front().on != role::headset))
    b.phases.insert(b.phases.begin(), phase{"start", role::headset, 1, r.headset->command_log()[0].code});
  // These phases keep command at 0, which is how applies() tells them from the phases that faults
  // tied to a command can strike.
  for (int n = 1; n <= headset_restarts; ++n) {
    phase p;
    p.label = "restart #" + std::to_string(n);
    p.restart = n;
    b.phases.push_back(p);
  }
  if (r.lose_camera_disk) {
    // One phase is enough however often the camera restarts, hence the break at the first match.
    for (int i = 0; i < headset_commands; ++i)
      if (r.headset->command_log()[i].code == kCameraRestartCode) {
        phase p;
        p.label = "camera disk";
        p.camera_disk = true;
        b.phases.push_back(p);
        break;
      }
  }
  if (r.module) {
    int applies = 0;
    for (int i = 0; i < module_commands; ++i) applies += r.module->command_log()[i].code == kApplyCode ? 1 : 0;
    // Several applies still give a single phase: arm() makes the module stay away for good and
    // does not look at the restart number.
    if (applies > 0) {
      phase p;
      p.label = "module restart";
      p.on = role::module;
      p.restart = 1;
      b.phases.push_back(p);
    }
  }
  // The first headset command after the update. If the update took 40 commands, this is number 41,
  // found at index 40 of the log, where the version read above put it; the code is 0 if nothing
  // followed.
  phase wait;
  wait.label = "version wait";
  wait.command = headset_commands + 1;
  wait.code = r.headset->command_log().size() > static_cast<std::size_t>(headset_commands)
                  ? r.headset->command_log()[headset_commands].code
                  : 0;
  b.phases.push_back(wait);
  return b;
}

// The version wait has a command number but no restart, so it meets busy_storm, silence and
// disconnect but not lost.
bool applies(fault f, const phase& p) {
  switch (f) {
    case fault::busy_storm:
    case fault::silence:
    case fault::disconnect: return p.command > 0;
    case fault::refused_chunk: return p.kind == step::chunk;
    case fault::refused_image: return p.kind == step::image_start;
    case fault::failing_result: return p.kind == step::result && p.apply_command > 0;
    case fault::lost: return p.command == 0 && (p.restart > 0 || p.camera_disk);
  }
  return false;
}

// All tries share one rig, so each later try starts from the state the one before left in the
// headset. The named entry is returned as a pointer into named_cases, which must outlive the
// result.
case_result run_case(const family& f, const baseline& b, fault what, const phase& p,
                     const std::vector<needs_user>& named_cases) {
  case_result out;
  environment env;
  rig r = f.make(env);
  arm(what, p, r);
  out.first = run_update(f, b.new_version);

  clear_faults(r);
  env.clock.advance(kUserPauseMs);
  replug_vanished(env, r);
  out.next = run_update(f, b.new_version);
  out.recovered = succeeded(out.next);
  if (out.recovered) return out;

  // The search does not stop at a match, so if several entries fit, the last one counts.
  for (const needs_user& n : named_cases) {
    const bool row = std::string_view(f.name).starts_with(n.families);
    const bool named_fault = std::find(n.faults.begin(), n.faults.end(), what) != n.faults.end();
    const bool named_phase = std::find(n.phases.begin(), n.phases.end(), p.label) != n.phases.end();
    if (row && named_fault && named_phase) out.named = &n;
  }
  if (!out.named) {
    // Only the last 3000 characters of the log are shown: a log of 5000 starts at 2000. The size
    // is compared first because the unsigned subtraction would wrap on a shorter log.
    ADD_FAILURE() << f.name << ", " << fault_name(what) << " at " << p.label << ": first try " << out.first.code
                  << ", next try " << out.next.code << (out.next.waited ? " (version wait: " + out.next.seen + ")" : "")
                  << "\n"
                  << env.log.text().substr(env.log.text().size() > 3000 ? env.log.text().size() - 3000 : 0);
    return out;
  }
  // What the user is told to do mends it.
  if (out.named->user_act) out.named->user_act(env, r);
  clear_faults(r);
  // For an entry without a user_act, this second pause is what the user does, giving the headset
  // another two minutes of virtual time before the last try.
  env.clock.advance(kUserPauseMs);
  replug_vanished(env, r);
  out.after_user = run_update(f, b.new_version);
  EXPECT_TRUE(succeeded(out.after_user)) << f.name << ", " << fault_name(what) << " at " << p.label
                                         << ": after the user's act the update gives " << out.after_user.code;
  return out;
}

}  // namespace zr::recovery
