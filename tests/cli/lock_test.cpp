// SPDX-License-Identifier: GPL-3.0-or-later
// One updater per headset: while another program holds the lock, the commands that talk to a
// headset refuse before they look for one; the demo's own headset needs no lock.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "platform/instance_lock.hpp"
#include "support/hostile_files.hpp"
#include "support/run_command.hpp"

namespace {

using testing_run::run_result;

run_result run_with_runtime(const std::filesystem::path& runtime, const std::string& args) {
  const std::string command = "XDG_RUNTIME_DIR='" + runtime.string() + "' " + ZR_CLI_PATH + " " + args + " 2>&1";
  return testing_run::run_command(command);
}

constexpr const char* kRefusal = "another updater is working on the headset";

TEST(OneUpdater, HeadsetCommandsRefuseWhileAnotherHoldsTheLock) {
  zr::testing_files::scratch_dir runtime;
  zr::instance_lock other;
  std::string error;
  ASSERT_EQ(other.try_take_at(runtime / "zr-updater.lock", error), zr::instance_lock::result::taken) << error;
  struct lock_case {
    const char* args;
    bool refused;
  };
  const lock_case cases[] = {
      {"info --timeout 0.1", true},
      {"check --timeout 0.1", true},
      {"update --yes --timeout 0.1", true},
      {"update --yes --json --timeout 0.1", true},
      {"list --identify", true},
      {"update --demo --yes --demo-speed 50 --timeout 120", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args);
    const run_result r = run_with_runtime(runtime.path(), k.args);
    EXPECT_EQ(r.out.find(kRefusal) != std::string::npos, k.refused) << r.out;
    EXPECT_EQ(r.status, k.refused ? 1 : 0) << r.out;
    if (k.refused) {
      EXPECT_EQ(r.out.find("Detecting the headset"), std::string::npos) << "looked for the headset";
    }
  }
  const run_result json = run_with_runtime(runtime.path(), "info --json --timeout 0.1");
  EXPECT_NE(json.out.find("\"outcome\":\"another_updater\""), std::string::npos) << json.out;
  // Once the other lets go, the command goes on to look for the headset.
  other.release();
  const run_result free = run_with_runtime(runtime.path(), "info --timeout 0.1");
  EXPECT_EQ(free.out.find(kRefusal), std::string::npos) << free.out;
  EXPECT_NE(free.out.find("Detecting the headset"), std::string::npos) << free.out;
}

}  // namespace
