// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recovery sweep: one family's update is interrupted by one fault at one step, then the
// user's next try (the headset re-plugged when it vanished, the update run again) must end on
// the new version. The steps are found in a clean update's command log by their codes, so a
// family is described by its models, its container and the codes of its steps: its model
// entry's sweep rows (emulator/family_model.hpp).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "emulator/bus.hpp"
#include "emulator/camera_volume.hpp"
#include "emulator/family_model.hpp"
#include "emulator/models/common.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "platform/volumes.hpp"
#include "procedures/device_handler.hpp"

namespace zr::recovery {

enum class fault { busy_storm, silence, disconnect, refused_chunk, refused_image, failing_result, lost };
const char* fault_name(fault f);

using role = emu::step_role;
using step = emu::step_kind;
using emu::step_code;

// One headset on its own bus and clock, with a camera disk for the camera members.
struct environment {
  environment();
  ~environment();
  environment(const environment&) = delete;
  environment& operator=(const environment&) = delete;

  virtual_clock clock;
  scoped_clock clock_guard{clock};
  emu::emulated_bus bus;
  scoped_hid_backend bus_guard{bus};
  capture_log_sink log;
  scoped_log_sink log_guard{log};
  capture_log_sink debug;
  scoped_debug_sink debug_guard{debug};
  std::filesystem::path dir;
  emu::emulated_volumes volumes;
  scoped_volume_service volumes_guard{volumes};
  int camera_volume = -1;
};

using emu::rig;

struct family {
  const char* name;  // test name: letters, digits and '_'
  const char* key;   // handler key
  std::uint16_t product_id;
  std::function<rig(environment&)> make;
  std::function<std::vector<std::uint8_t>(std::uint16_t product_id)> container;
  std::vector<step_code> steps;
};

// Cases the procedure cannot mend on the next try: the user has to act, and the CLI's failure
// text for the next try's code must say how.
struct needs_user {
  const char* families;  // the rows whose name starts with this
  std::vector<fault> faults;
  std::vector<std::string> phases;  // phase labels
  const char* why;                  // the state the procedure cannot leave
  const char* says;                 // a piece of the CLI's failure text for the next try's code
  // What the user does as told (nothing more than the pause and the re-plug when null).
  std::function<void(environment&, rig&)> user_act;
};

// One update as the controller runs it: the family's procedure, then on 0, -17 or -25 the
// version wait for expected.
struct attempt {
  int code = 0;
  bool waited = false;
  bool confirmed = false;
  std::string seen;
  std::int64_t took_ms = 0;  // virtual time, the version wait included
};
attempt run_update(const family& f, const std::string& expected);

// One phase of a clean update: where a fault strikes.
struct phase {
  std::string label;
  role on = role::headset;
  int command = 0;  // 1-based command number on that device; 0 for a restart
  std::uint8_t code = 0;
  step kind = step::command;
  int restart = 0;           // restart number of the headset (module: 1) for fault::lost
  int apply_command = 0;     // for a result step: the apply command that decides it
  bool camera_disk = false;  // the camera's disk after the camera's restart, for fault::lost
};

struct baseline {
  std::string old_version, new_version;
  std::vector<phase> phases;
};
baseline clean_run(const family& f);

// Which faults meet which phases.
bool applies(fault f, const phase& p);

struct case_result {
  attempt first, next, after_user;
  bool recovered = false;
  const needs_user* named = nullptr;
};
case_result run_case(const family& f, const baseline& b, fault what, const phase& p,
                     const std::vector<needs_user>& named_cases);

}  // namespace zr::recovery
