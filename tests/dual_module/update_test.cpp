// SPDX-License-Identifier: GPL-3.0-or-later
// The update of the two-chip headsets (hd_01 and the PWX line hd_19) against emulated modules:
// what each module ends up running, the result codes, the waits as the modules see them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>

#include "catalogue/registry.hpp"
#include "device/result_codes.hpp"
#include "procedures/container_check.hpp"
#include "support/dual_fixture.hpp"
#include "support/recording_hid.hpp"

namespace zr::testing {
namespace {

// The tests build a container in memory, run a family's update against two emulated modules and
// inspect what the modules received, installed and now report. A run goes from the container check
// to opening both modules, sending the images, applying on the primary and then the secondary, and
// waiting until both are back; hd_19 then also reads the apply results. Time comes from an
// emulated clock, so waits can be checked to the millisecond. The log, the bus and the clock are
// shared fixture state, and tests use the log to prove which stages were reached.
class both_families : public dual_test, public ::testing::WithParamInterface<dual_family> {};

TEST_P(both_families, UpdateInstallsEachModulesImagesAndWaitsForBoth) {
  const dual_family& f = GetParam();
  auto h = headset(f);
  auto bytes = container(f.primary);
  auto source = memory_source(bytes);

  ASSERT_EQ(f.update(f.secondary, &source), kOk) << log_text();

  EXPECT_EQ(h.primary->installed_images(), (std::map<int, std::vector<std::uint8_t>>{{0, primary_bt}}));
  EXPECT_EQ(h.secondary->installed_images(),
            (std::map<int, std::vector<std::uint8_t>>{{0, secondary_bt}, {1, prompts}}));
  EXPECT_EQ(h.primary->version.minor, 3);
  EXPECT_EQ(h.secondary->version.minor, 3);
  EXPECT_EQ(h.primary->applies(), 1);
  EXPECT_EQ(h.secondary->applies(), 1);
  EXPECT_TRUE(h.primary->protocol_errors().empty());
  EXPECT_TRUE(h.secondary->protocol_errors().empty());
  EXPECT_EQ(bus.open_handles(), 0);
  // Both modules were closed before they restarted.
  EXPECT_EQ(h.primary->drops_while_held(), 0);
  EXPECT_EQ(h.secondary->drops_while_held(), 0);
  // hd_19 asks both modules for their results, hd_01 neither.
  EXPECT_EQ(command_count(*h.primary, 0x0A), f.reads_result ? 1 : 0);
  EXPECT_EQ(command_count(*h.secondary, 0x0A), f.reads_result ? 1 : 0);

  const std::string log = log_text();
  const std::string order[] = {"  Downloading...\n",
                               "    Downloading Primary BT firmware...\n",
                               "      Downloading complete\n",
                               "    Downloading Secondary BT firmware...\n",
                               "      Downloading complete\n",
                               "    Downloading Voice prompts...\n",
                               "      Downloading complete\n",
                               "  Applying firmware...",
                               "done\n"};
  std::size_t at = 0;
  for (const auto& line : order) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    at += line.size();
  }
  EXPECT_EQ(log.find("result ["), std::string::npos);
}

// The product 0x1234 belongs to neither family and would be a mismatch in a newer container, yet
// here the update must go through.
TEST_P(both_families, VersionOneContainerIsTakenWithoutAProductCheck) {
  const dual_family& f = GetParam();
  auto h = headset(f);
  auto bytes = container(0x1234, false);
  auto source = memory_source(bytes);
  ASSERT_EQ(f.update(f.primary, &source), kOk);
  EXPECT_EQ(h.secondary->installed_images().at(1), prompts);
}

// The waits as the modules see them: the secondary's apply is answered 300 ms after it arrives,
// both modules stay 1.5 s on the bus, the secondary is away 10 s (the primary 8 s), so with the
// 5 s drop wait the first seven 1 s polls miss.
TEST_P(both_families, WaitsFiveSecondsThenPollsOnceASecondUntilBothAreBack) {
  const dual_family& f = GetParam();
  auto h = headset(f);
  auto bytes = container(f.primary);
  auto source = memory_source(bytes);
  ASSERT_EQ(f.update(f.primary, &source), kOk) << log_text();

  const std::int64_t primary_apply = command_time(*h.primary, 0x08);
  const std::int64_t secondary_apply = command_time(*h.secondary, 0x08);
  // The secondary's apply goes only once the primary has answered its own.
  EXPECT_EQ(secondary_apply, primary_apply + h.primary->apply_answer_ms);
  // Counted from the secondary's apply, the answer comes at 0.3 s and the drop wait ends at 5.3 s.
  // Polls at 5.3 s through 11.3 s miss, each followed by a one-second wait, and the eighth at 12.3
  // s finds both modules. Each miss prints one dot, hence seven dots in the log.
  const std::int64_t both_back_seen = secondary_apply + h.secondary->apply_answer_ms + 5000 + 7 * 1000;
  EXPECT_NE(log_text().find("  Applying firmware..." + std::string(7, '.') + "done\n"), std::string::npos)
      << log_text();
  // hd_19 asks for the results at the very moment both modules are seen, and those exchanges take
  // no time on the emulated clock. hd_01 asks nothing and ends at 13.3 s.
  if (f.reads_result) {
    EXPECT_EQ(command_time(*h.primary, 0x0A), both_back_seen);
    EXPECT_EQ(clock.now_ms(), both_back_seen);
  } else {
    EXPECT_EQ(clock.now_ms(), both_back_seen + 1000);  // a second more once both are back
  }
}

// A module that comes back alone and restarts once more half a second after the host opens it
// (its first boot after the update), while the other is still away: the round closes the module
// that did open before its 1 s sleep, so the host holds no handle when it leaves again.
TEST_P(both_families, RoundClosesTheModuleThatCameBackAlone) {
  const dual_family& f = GetParam();
  auto h = headset(f);
  testing_support::recording_hid host(bus);
  scoped_hid_backend host_guard(host);
  bool restarted_again = false;
  host.after_open = [&](const std::string& path) {
    if (restarted_again || path != h.primary->path() || h.primary->applies() == 0) return;
    restarted_again = true;
    EXPECT_FALSE(bus.is_plugged(h.secondary.get()));
    bus.schedule(clock.now_ms() + 500, [&] { bus.replug_after(h.primary.get(), 1000); });
  };
  auto bytes = container(f.primary);
  auto source = memory_source(bytes);

  ASSERT_EQ(f.update(f.primary, &source), kOk) << log_text();
  EXPECT_TRUE(restarted_again);
  EXPECT_EQ(h.primary->drops_while_held(), 0);
  EXPECT_EQ(h.secondary->drops_while_held(), 0);
  EXPECT_EQ(h.primary->version.minor, 3);
  EXPECT_EQ(h.secondary->version.minor, 3);
  EXPECT_EQ(bus.open_handles(), 0);
}

// Finding 115 dots but not 116 pins the number of polls exactly. The wait ends 0.3 + 5 + 115 =
// 120.3 s after the secondary's apply was sent. The primary is back on the bus by then but is not
// asked for its result, since that step needs both modules.
TEST_P(both_families, SecondaryThatNeverComesBackEndsTheWaitAfter115Polls) {
  const dual_family& f = GetParam();
  auto h = headset(f);
  h.secondary->headset_faults().never_returns = true;
  auto bytes = container(f.primary);
  auto source = memory_source(bytes);

  EXPECT_EQ(f.update(f.primary, &source), kErrDeviceNotFound);
  const std::string log = log_text();
  EXPECT_NE(log.find("  Applying firmware..." + std::string(115, '.')), std::string::npos);
  EXPECT_EQ(log.find("  Applying firmware..." + std::string(116, '.')), std::string::npos);
  EXPECT_EQ(log.find("done\n", log.find("  Applying firmware...")), std::string::npos);
  EXPECT_EQ(clock.now_ms(), command_time(*h.secondary, 0x08) + h.secondary->apply_answer_ms + 5000 + 115 * 1000);
  EXPECT_EQ(bus.open_handles(), 0);
  EXPECT_TRUE(bus.is_plugged(h.primary.get()));  // the primary was back all along
  EXPECT_EQ(command_count(*h.primary, 0x0A), 0);
}

// The poll has to test both modules: one that looked at the secondary alone would report success
// here.
TEST_P(both_families, PrimaryThatNeverComesBackEndsTheWaitToo) {
  const dual_family& f = GetParam();
  auto h = headset(f);
  h.primary->headset_faults().never_returns = true;
  auto bytes = container(f.primary);
  auto source = memory_source(bytes);
  EXPECT_EQ(f.update(f.primary, &source), kErrDeviceNotFound);
  EXPECT_NE(log_text().find(std::string(115, '.')), std::string::npos);
  EXPECT_EQ(bus.open_handles(), 0);
}

// The container is judged before any module is opened, against the family's fixed primary ID
// and not the product that detection reported; the pre-update check names the same code.
TEST_P(both_families, ContainersAreJudgedBeforeTheModulesAreTouched) {
  const dual_family& f = GetParam();
  struct container_case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int expected;
  };
  // Product 0 is not a wildcard. The row with two blocks and another product has two faults and
  // expects the invalid firmware code, so the structure has to be judged before the product.
  std::vector<container_case> cases = {
      {"for the detected secondary", container(f.secondary), kErrProductMismatch},
      {"for the other family's primary", container(f.primary == 0x4210 ? 0x4530 : 0x4210), kErrProductMismatch},
      {"for product 0", container(0), kErrProductMismatch},
      {"two blocks only", container(f.primary, true, 2), kErrInvalidFirmware},
      {"two blocks, version 1", container(f.primary, false, 2), kErrInvalidFirmware},
      {"two blocks and another product", container(f.secondary, true, 2), kErrInvalidFirmware},
      {"too short for a header", std::vector<std::uint8_t>(35, 0), kErrInvalidFirmware},
  };
  // This container has the right product and block count and differs from a good one in its last
  // byte alone, so it can be refused only by a check of the contents.
  auto damaged = container(f.primary);
  damaged.back() ^= 0xFF;
  cases.push_back({"a damaged block", damaged, kErrInvalidFirmware});

  // Both modules are plugged in for all the cases, so a refusal cannot be put down to a missing
  // module. The zero command counts after the loop cover every case together.
  auto h = headset(f);
  for (const container_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = memory_source(c.bytes);
    EXPECT_EQ(f.update(f.secondary, &source), c.expected);
    EXPECT_EQ(check_container_for(source, f.secondary, f.key).code, c.expected);
  }
  EXPECT_EQ(h.primary->commands_received(), 0);
  EXPECT_EQ(h.secondary->commands_received(), 0);
  EXPECT_TRUE(log_text().empty());

  // A path that cannot be opened gets its own code, distinct from the one for a file whose
  // contents are bad.
  firmware_source missing;
  missing.file_path = "/nonexistent/dual_module_container.bin";
  EXPECT_EQ(f.update(f.secondary, &missing), kErrFileNotFound);
}

TEST_P(both_families, ContainerFileIsReadLikeMemory) {
  const dual_family& f = GetParam();
  auto h = headset(f);
  auto bytes = container(f.primary);
  // The family's name is part of the path so that the two instances of this test do not write to
  // the same file.
  const std::string path = ::testing::TempDir() + "dual_module_container_" + f.name + ".bin";
  {
    // The file is closed before the update reads it, because the written bytes may sit in the
    // stream's buffer until then.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
  }
  firmware_source source;
  // The source holds a bare pointer into the string, so the path has to outlive the update call.
  source.file_path = path.c_str();
  EXPECT_EQ(f.update(f.primary, &source), kOk);
  EXPECT_EQ(h.secondary->installed_images().at(0), secondary_bt);
  std::remove(path.c_str());
}

TEST_P(both_families, MissingModulesAreNamedBeforeAnythingIsSent) {
  const dual_family& f = GetParam();
  auto bytes = container(f.primary);
  auto source = memory_source(bytes);
  {
    auto h = headset(f, false, true);
    EXPECT_EQ(f.update(f.secondary, &source), kErrPrimaryNotFound);
    EXPECT_EQ(h.secondary->commands_received(), 0);
    // The secondary is removed so that the next block starts with an empty bus and can plug in a
    // primary alone.
    bus.unplug(h.secondary.get());
  }
  {
    auto h = headset(f, true, false);
    EXPECT_EQ(f.update(f.secondary, &source), kErrSecondaryNotFound);
    EXPECT_EQ(h.primary->commands_received(), 0);
  }
  EXPECT_EQ(bus.open_handles(), 0);
  EXPECT_TRUE(log_text().empty());
}

// Faults of one module during the transfer or the apply end the update with the code; nothing
// is rolled back, and no module that has not taken its apply gets one.
struct module_fault {
  const char* name;
  bool on_secondary;
  void (*arm)(emu::dual_module& m);
  int expected;
  int primary_applies, secondary_applies;
};

// The apply counts show how far each update got. When the primary refuses the apply, both counts
// are 0, since the secondary is not asked. When the secondary refuses, the primary has already
// applied, so the counts are 1 and 0 and the headset is left with its modules on different
// firmware. A refused command, a refused chunk and an unplugged module each give a different code.
const module_fault kModuleFaults[] = {
    {"primary refuses its image", false, [](emu::dual_module& m) { m.headset_faults().refuse_start_of_image = 0; },
     kErrUnsupportedCommand, 0, 0},
    {"secondary refuses the voice prompts", true,
     [](emu::dual_module& m) { m.headset_faults().refuse_start_of_image = 1; }, kErrUnsupportedCommand, 0, 0},
    {"secondary refuses a chunk", true, [](emu::dual_module& m) { m.headset_faults().refuse_chunk = 2; },
     kErrUnspecified, 0, 0},
    {"primary unplugged in its image", false, [](emu::dual_module& m) { m.headset_faults().unplug_after_chunks = 1; },
     kErrRead, 0, 0},
    {"secondary unplugged in the voice prompts", true,
     [](emu::dual_module& m) { m.headset_faults().unplug_after_chunks = 4; }, kErrRead, 0, 0},
    {"primary refuses the apply", false, [](emu::dual_module& m) { m.headset_faults().refuse_command = 0x08; },
     kErrUnsupportedCommand, 0, 0},
    {"secondary refuses the apply", true, [](emu::dual_module& m) { m.headset_faults().refuse_command = 0x08; },
     kErrUnsupportedCommand, 1, 0},
};

class module_faults : public dual_test, public ::testing::WithParamInterface<std::tuple<dual_family, module_fault>> {};

// One module is armed and the other stays healthy, so the expected code can be traced to that
// single fault.
TEST_P(module_faults, EndTheUpdateWithTheFailuresCode) {
  const auto& [f, fault] = GetParam();
  auto h = headset(f);
  fault.arm(fault.on_secondary ? *h.secondary : *h.primary);
  auto bytes = container(f.primary);
  auto source = memory_source(bytes);

  EXPECT_EQ(f.update(f.primary, &source), fault.expected);
  EXPECT_EQ(h.primary->applies(), fault.primary_applies);
  EXPECT_EQ(h.secondary->applies(), fault.secondary_applies);
  // A secondary must not be told to apply while the primary still runs its old firmware, so its
  // apply command must be absent, not merely unsuccessful.
  if (fault.primary_applies == 0) {
    EXPECT_EQ(command_count(*h.secondary, 0x08), 0);
  }
  // No reconnect wait after a failure.
  const std::string log = log_text();
  const std::string applying = "  Applying firmware...";
  // The line is in the log only if the update got as far as the apply. If it did, it must be the
  // last text: a dot would mean that polling had started and "done" that it had succeeded.
  if (const std::size_t at = log.find(applying); at != std::string::npos) {
    EXPECT_EQ(log.substr(at + applying.size()), "") << log;
  }
  EXPECT_EQ(bus.open_handles(), 0);
}

// Each of the two families runs with each of the seven faults, which makes 14 tests.
INSTANTIATE_TEST_SUITE_P(Dual, module_faults,
                         ::testing::Combine(::testing::Values(kHd01Family, kPwxFamily),
                                            ::testing::ValuesIn(kModuleFaults)),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, while the
                           // fault names contain spaces, so "primary refuses the apply" becomes
                           // "primary_refuses_the_apply" after the family's name. The cast to
                           // unsigned char is needed because isalnum is undefined for negative
                           // values other than EOF.
                           std::string n =
                               std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// hd_01 reads no apply result: success is both modules coming back (the version check after
// the update decides).
TEST_F(dual_test, Hd01SucceedsWhateverTheModulesMadeOfTheirApply) {
  // An apply result of 0 makes a module come back with its old firmware, which is why the
  // primary's minor version is still 2 although the update reports success. Callers must compare
  // versions afterwards to notice it.
  auto h = headset(kHd01Family);
  h.primary->apply_result = 0;
  h.secondary->apply_result = 0;
  auto bytes = container(0x4210);
  auto source = memory_source(bytes);
  EXPECT_EQ(update_firmware_hd01(0x4220, &source), kOk);
  EXPECT_EQ(h.primary->version.minor, 2);
  EXPECT_EQ(command_count(*h.primary, 0x0A), 0);
}

// hd_19: the first result byte that is not 1 is printed once and is an update failure; the
// secondary is asked only after the primary reported success.
struct pwx_result_case {
  const char* name;
  std::uint8_t primary_result, secondary_result;
  bool secondary_result_refused;
  int expected;
  const char* line;  // null: no result line
  int secondary_asked;
};

class pwx_results : public dual_test, public ::testing::WithParamInterface<pwx_result_case> {};

// The result line has to follow "done" directly, so results are read after the wait has ended. The
// primary is asked exactly once in every row, while the number of requests to the secondary
// depends on what the primary answered.
TEST_P(pwx_results, DecideTheUpdate) {
  const pwx_result_case& c = GetParam();
  auto h = headset(kPwxFamily);
  h.primary->apply_result = c.primary_result;
  h.secondary->apply_result = c.secondary_result;
  if (c.secondary_result_refused) h.secondary->headset_faults().refuse_command = 0x0A;
  auto bytes = container(0x4530);
  auto source = memory_source(bytes);

  EXPECT_EQ(update_firmware_hd19(0x4540, &source), c.expected);
  const std::string log = log_text();
  if (c.line) {
    EXPECT_NE(log.find(std::string("done\n") + c.line), std::string::npos) << log;
    EXPECT_EQ(count_of(log, "result ["), 1);
  } else {
    EXPECT_EQ(log.find("result ["), std::string::npos);
  }
  EXPECT_EQ(command_count(*h.primary, 0x0A), 1);
  EXPECT_EQ(command_count(*h.secondary, 0x0A), c.secondary_asked);
  EXPECT_EQ(bus.open_handles(), 0);
}

// In both_failed the primary's 2 is printed and the secondary's 3 never appears, because the
// update stops at the first bad byte. In secondary_result_refused there is no byte to print, so
// the exchange's own code is returned instead of the update failure.
INSTANTIATE_TEST_SUITE_P(
    Pwx, pwx_results,
    ::testing::Values(pwx_result_case{"both_good", 1, 1, false, kOk, nullptr, 1},
                      pwx_result_case{"primary_failed", 0, 1, false, kErrUpdateFailure, "result [0]\n", 0},
                      pwx_result_case{"both_failed", 2, 3, false, kErrUpdateFailure, "result [2]\n", 0},
                      pwx_result_case{"secondary_failed", 1, 3, false, kErrUpdateFailure, "result [3]\n", 1},
                      pwx_result_case{"secondary_result_refused", 1, 1, true, kErrUnsupportedCommand, nullptr, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A module that fails one apply takes the next update: the faults are per cycle.
TEST_F(dual_test, PwxFailedApplyIsFollowedByAGoodUpdate) {
  auto h = headset(kPwxFamily);
  // The secondary's first apply reports 4 and leaves it on minor version 1. The second apply has
  // no entry here and succeeds. The same source serves both calls, so an update must not use it
  // up.
  h.secondary->result_of_apply = {{1, 4}};
  auto bytes = container(0x4530);
  auto source = memory_source(bytes);
  EXPECT_EQ(update_firmware_hd19(0x4530, &source), kErrUpdateFailure);
  EXPECT_EQ(h.secondary->version.minor, 1);
  EXPECT_EQ(update_firmware_hd19(0x4530, &source), kOk);
  EXPECT_EQ(h.secondary->version.minor, 3);
  EXPECT_EQ(h.secondary->installed_images().at(1), prompts);
}

// The first update proves that the primary normally comes back. In the second it still takes its
// apply, which brings the count to 2, and is then lost at the restart, so the failure is found by
// the wait and not during the transfer.
TEST_F(dual_test, ModuleLostInTheSecondCycleOnly) {
  auto h = headset(kHd01Family);
  h.primary->headset_faults().lost_at_restart = 2;
  auto bytes = container(0x4210);
  auto source = memory_source(bytes);
  EXPECT_EQ(update_firmware_hd01(0x4220, &source), kOk);
  EXPECT_EQ(update_firmware_hd01(0x4220, &source), kErrDeviceNotFound);
  EXPECT_EQ(h.primary->applies(), 2);
}

// Each test of this fixture runs once for hd_01 and once for hd_19, so what it expects must hold
// for both or branch on the family's own fields, as with reads_result.
INSTANTIATE_TEST_SUITE_P(Dual, both_families, ::testing::Values(kHd01Family, kPwxFamily), family_name);

// After an hd_01 update the secondary's half of the slash pair tells whether it kept its old
// firmware: only a container that carried its image, a half that did not change and a half
// other than the new version say so.
TEST_F(dual_test, Hd01SecondaryKeptVersionOnlyWhenItHadAnImageAndStayedBehind) {
  struct kept_case {
    const char* name;
    const char* before;
    const char* after;
    bool secondary_image;
    bool kept;
  };
  const kept_case cases[] = {
      {"kept its version", "v1.2build3/v1.1build4", "v1.3build5/v1.1build4", true, true},
      {"took the new version", "v1.2build3/v1.1build4", "v1.3build5/v1.3build6", true, false},
      {"already at the new version", "v1.2build3/v1.3build6", "v1.3build5/v1.3build6", true, false},
      {"no image for it", "v1.2build3/v1.1build4", "v1.3build5/v1.1build4", false, false},
      {"no secondary half before", "v1.2build3", "v1.3build5/v1.1build4", true, false},
      {"no secondary half after", "v1.2build3/v1.1build4", "v1.3build5", true, false},
      {"no secondary half at all", "v1.2build3", "v1.3build5", true, false},
      // Only the normal forms count: another build of the same version is no change.
      {"same version, another spelling", "v1.2build3/V1.1build4", "v1.3build5/ v1.1build9", true, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    if (!k.secondary_image) secondary_bt.clear();
    auto bytes = container(0x4210);
    auto source = memory_source(bytes);
    EXPECT_EQ(hd01_secondary_kept_version(&source, k.before, k.after, "v1.3"), k.kept);
    secondary_bt = pattern(2038, 12);
  }
  // A container that cannot be read says nothing.
  std::vector<std::uint8_t> cut = container(0x4210);
  cut.resize(40);
  auto source = memory_source(cut);
  EXPECT_FALSE(hd01_secondary_kept_version(&source, "v1.2/v1.1", "v1.3/v1.1", "v1.3"));
}

}  // namespace
}  // namespace zr::testing
