// SPDX-License-Identifier: GPL-3.0-or-later
// The long-framing mesh families (hd_02; hd_04, hd_05, hd_06, hd_33, hd_34) updated and read
// through their handler tables against the emulated headset and its 0x3120 module, on virtual
// time: the images each device receives, the IM501, the versions after the restart, the
// codes, and the waits as the devices see them.
#include <atomic>
#include <cstring>
#include <functional>
#include <string>

#include "catalogue/catalogue.hpp"
#include "catalogue/identity.hpp"
#include "catalogue/registry.hpp"
#include "families/mesh_long/mesh_long_update.hpp"
#include "families/mesh_long/model/mesh_long_headset.hpp"
#include "procedures/container_check.hpp"
#include "support/mesh_fixture.hpp"
#include "support/recording_hid.hpp"

namespace zr::testing {
namespace {

using emu::mesh_event;
using emu::mesh_long_headset;

constexpr std::uint16_t kHd02Pid = 0x3110;
constexpr std::uint16_t kGroupPid = 0x3210;
constexpr std::uint16_t kModule = emu::kMeshLongModuleId;

std::int64_t last_command_at(const emu::emulated_device& d, std::uint8_t code) {
  std::int64_t at = -1;
  for (const auto& e : d.command_log())
    if (e.code == code) at = e.at_ms;
  return at;
}

int commands_of(const emu::emulated_device& d, std::uint8_t code) {
  int n = 0;
  for (const auto& e : d.command_log()) n += e.code == code;
  return n;
}

// Bluetooth firmware, voice prompts, mesh firmware and IM501 firmware, in container order.
const std::vector<std::uint8_t> kBt = pattern(1500, 1);
const std::vector<std::uint8_t> kPrompts = pattern(100, 2);
const std::vector<std::uint8_t> kMeshImage = pattern(59, 3);
const std::vector<std::uint8_t> kIm501 = pattern(58, 4);

// The first `blocks` of the four.
std::vector<std::uint8_t> mesh_container(std::uint32_t pid, int blocks = 4, bool with_magic = true) {
  container_spec spec;
  spec.product_id = pid;
  spec.with_magic = with_magic;
  const std::vector<std::uint8_t>* images[] = {&kBt, &kPrompts, &kMeshImage, &kIm501};
  for (int i = 0; i < blocks; ++i) spec.blocks.push_back(block_spec{*images[i], {}, {}});
  return build_container(spec);
}

class long_update_test : public mesh_test {
 protected:
  std::shared_ptr<mesh_long_headset> headset(std::uint16_t pid) {
    auto h = plug<mesh_long_headset>(pid);
    h->version = {3, 1, 0, 0, 2};
    h->version_after_update = {3, 2, 0, 0, 5};
    return h;
  }

  int update(const char* key, std::uint16_t pid, const std::vector<std::uint8_t>& bytes) {
    const device_handler* table = handler_for_key(key);
    EXPECT_NE(table, nullptr);
    if (!table || !table->update_firmware) return 1;
    auto source = memory_source(bytes);
    return table->update_firmware(pid, &source);
  }

  std::string read_version(const char* key, std::uint16_t pid) {
    char buf[kTextSlotBufferSize] = {};
    const int r = handler_for_key(key)->read_version(pid, buf, sizeof buf);
    return r == kOk ? std::string(buf) : "error " + std::to_string(r);
  }

  const std::vector<std::uint8_t>& bt = kBt;
  const std::vector<std::uint8_t>& prompts = kPrompts;
  const std::vector<std::uint8_t>& mesh_image = kMeshImage;
  const std::vector<std::uint8_t>& im501 = kIm501;
};

// ---- Every key, end to end ----

struct member_case {
  const char* key;
  std::uint16_t pid;
  bool voice_trigger;
  bool module_drops_with_headset;
  const char* version_after;  // slot 1 once the update is done
};

class long_update_members : public long_update_test, public ::testing::WithParamInterface<member_case> {};

// The headset gets images 0 and 1, the module the mesh firmware inside the headset's apply
// window and (download group) the IM501 firmware after the restart, whether or not the module
// went away with the headset.
TEST_P(long_update_members, UpdatesHeadsetModuleAndVoiceTrigger) {
  const member_case c = GetParam();
  auto h = headset(c.pid);
  h->module_drops_with_headset = c.module_drops_with_headset;
  ASSERT_EQ(update(c.key, c.pid, mesh_container(c.pid, c.voice_trigger ? 4 : 3)), kOk);

  EXPECT_EQ(h->images().at(0), bt);
  EXPECT_EQ(h->images().at(1), prompts);
  EXPECT_EQ(h->applies(), 1);
  EXPECT_EQ(h->last_result(), 1);
  EXPECT_EQ(h->mesh->firmware(), mesh_image);
  EXPECT_EQ(h->mesh->module_applies(), 1);
  EXPECT_EQ(h->mesh->has_image(1), c.voice_trigger);
  if (c.voice_trigger) {
    EXPECT_EQ(h->mesh->images().at(1), im501);
  }
  EXPECT_EQ(h->mesh->im501_loaded, c.voice_trigger);
  // Woken for the mesh step, and again for the IM501 only when the module left with the headset.
  EXPECT_EQ(h->wakes(), c.voice_trigger && c.module_drops_with_headset ? 2 : 1);
  ASSERT_GE(h->mesh_events().size(), 3u);
  EXPECT_EQ(std::vector<mesh_event>(h->mesh_events().begin(), h->mesh_events().begin() + 3),
            (std::vector<mesh_event>{mesh_event::apply_begin, mesh_event::module_apply, mesh_event::apply_end}));
  EXPECT_TRUE(h->protocol_errors().empty());
  EXPECT_TRUE(h->mesh->protocol_errors().empty());
  EXPECT_EQ(bus.open_handles(), 0);
  // Each handle was closed before its device restarted.
  EXPECT_EQ(h->drops_while_held(), 0);
  EXPECT_EQ(h->mesh->drops_while_held(), 0);

  // The transfer observer counts the module's images as container blocks 2 and 3.
  EXPECT_EQ(progress.records.back(), (c.voice_trigger ? transfer_record{3, im501.size(), im501.size()}
                                                      : transfer_record{2, mesh_image.size(), mesh_image.size()}));

  clock.advance(h->mesh->module_restart_ms);
  EXPECT_EQ(read_version(c.key, c.pid), c.version_after);
}

INSTANTIATE_TEST_SUITE_P(keys, long_update_members,
                         ::testing::Values(member_case{"hd_02", kHd02Pid, false, true, "v3.2build5/v1.5build4"},
                                           member_case{"hd_02", kHd02Pid, false, false, "v3.2build5/v1.5build4"},
                                           member_case{"hd_04", kGroupPid, true, true, "v3.2build5/v1.5build4"},
                                           member_case{"hd_04", kGroupPid, true, false, "v3.2build5/v1.5build4"},
                                           member_case{"hd_05", 0x3211, true, true, "v3.2build5/v1.5build4"},
                                           member_case{"hd_06", 0x3212, true, false, "v3.2build5/v1.5build4"},
                                           member_case{"hd_33", 0x3219, true, true, "v3.2build5/v1.5build4"},
                                           member_case{"hd_34", 0x321C, true, true, "v3.2build5"},
                                           member_case{"hd_34", 0x321C, true, false, "v3.2build5"}),
                         [](const auto& info) {
                           return std::string(info.param.key) +
                                  (info.param.module_drops_with_headset ? "_module_drops" : "_module_stays");
                         });

// The whole diagnostic text: hd_02's mesh lines are indented by four spaces and have no
// "Downloading mesh firmware" line; the restart wait prints a dot per second from 5 s after the
// apply until the headset is back 20 s after it.
TEST_F(long_update_test, Hd02PrintsItsLinesExactly) {
  headset(kHd02Pid);
  ASSERT_EQ(update("hd_02", kHd02Pid, mesh_container(kHd02Pid, 3)), kOk);
  EXPECT_EQ(log_text(),
            "  Downloading...\n"
            "    Downloading BT firmware...\n"
            "      Preparing for download...done.\n      Progress:   0%\b\b\b\b 67%\b\b\b\b100%\n"
            "      Downloading complete\n"
            "    Downloading Voice prompts...\n"
            "      Preparing for download...done.\n      Progress:   0%\b\b\b\b100%\n      Downloading complete\n"
            "  Updating mesh firmware...\n"
            "    Preparing for download...done.\n    Progress:   0%\b\b\b\b 98%\b\b\b\b100%\n    Downloading complete\n"
            "  Applying firmware..." +
                std::string(16, '.') + "done\n");
}

TEST_F(long_update_test, VoiceTriggerGroupPrintsItsLinesExactly) {
  headset(kGroupPid);
  ASSERT_EQ(update("hd_04", kGroupPid, mesh_container(kGroupPid)), kOk);
  EXPECT_EQ(log_text(),
            "  Downloading...\n"
            "    Downloading BT firmware...\n"
            "      Preparing for download...done.\n      Progress:   0%\b\b\b\b 67%\b\b\b\b100%\n"
            "      Downloading complete\n"
            "    Downloading Voice prompts...\n"
            "      Preparing for download...done.\n      Progress:   0%\b\b\b\b100%\n      Downloading complete\n"
            "  Updating mesh firmware...\n"
            "    Downloading mesh firmware...\n"
            "      Preparing for download...done.\n      Progress:   0%\b\b\b\b 98%\b\b\b\b100%\n"
            "      Downloading complete\n"
            "  Applying firmware..." +
                std::string(16, '.') +
                "done\n"
                "  Updating voice trigger...\n"
                "    Downloading IM501 firmware...\n"
                "      Preparing for download...done.\n      Progress:   0%\b\b\b\b100%\n"
                "      Downloading complete\n"
                "    Checking IM501 firmware...done.\n");
}

// ---- The module's download on the wire ----

struct wire_case {
  std::size_t size;
  std::vector<std::size_t> chunks;
};

class mesh_download_wire : public long_update_test, public ::testing::WithParamInterface<wire_case> {};

// Each chunk of at most 58 bytes is followed by its own 0x5A {00 02, CRC low, CRC high}, and the
// image ends with 0x5B and the whole image's CRC: an empty image is the start and a 0x5B with
// CRC 0. Every command is 1,023 bytes with its unused bytes 0.
TEST_P(mesh_download_wire, ChunksOfFiftyEightEachWithItsCrc) {
  const wire_case c = GetParam();
  auto module = std::make_shared<emu::mesh_long_module>(kVendorId);
  bus.plug(module);
  testing_support::recording_hid wire(bus);
  scoped_hid_backend wire_guard(wire);
  device_handle mesh(open_product(kModule));
  const auto image = pattern(c.size, 9);

  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    wire.clear();
    ASSERT_EQ(download_mesh_image(mesh.get(), index, image.data(), image.size()), kOk);
    EXPECT_EQ(module->images().at(index), image);

    std::vector<std::vector<std::uint8_t>> expected;
    expected.push_back(long_command(0x05, {static_cast<std::uint8_t>(index)}));
    std::size_t at = 0;
    for (std::size_t n : c.chunks) {
      auto chunk = long_command(0x06, {0, static_cast<std::uint8_t>(n)});
      std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), n, chunk.begin() + 4);
      expected.push_back(chunk);
      const std::uint16_t crc = crc16_xmodem(image.data() + at, n);
      expected.push_back(long_command(0x5A, {0x00, 0x02, lo(crc), hi(crc)}));
      at += n;
    }
    const std::uint16_t crc = crc16_xmodem(image.data(), image.size());
    expected.push_back(long_command(0x5B, {0x00, 0x02, lo(crc), hi(crc)}));
    EXPECT_EQ(wire.writes, expected);
  }
  EXPECT_TRUE(module->im501_loaded);
  EXPECT_TRUE(module->protocol_errors().empty());
}

INSTANTIATE_TEST_SUITE_P(sizes, mesh_download_wire,
                         ::testing::Values(wire_case{0, {}}, wire_case{1, {1}}, wire_case{58, {58}},
                                           wire_case{59, {58, 1}}, wire_case{117, {58, 58, 1}}));

// The download's codes: a refused chunk -3, a refused CRC or end -2 (the module judges them),
// a busy storm -6 at the design's bound.
struct download_fault_case {
  const char* name;
  std::function<void(emu::mesh_long_module&)> arrange;
  int code;
};

class mesh_download_faults : public long_update_test, public ::testing::WithParamInterface<download_fault_case> {};

TEST_P(mesh_download_faults, FailureCodes) {
  auto module = std::make_shared<emu::mesh_long_module>(kVendorId);
  bus.plug(module);
  GetParam().arrange(*module);
  device_handle mesh(open_product(kModule));
  const auto image = pattern(200, 10);
  EXPECT_EQ(download_mesh_image(mesh.get(), 0, image.data(), image.size()), GetParam().code);
  EXPECT_FALSE(module->has_image(0));
}

INSTANTIATE_TEST_SUITE_P(
    faults, mesh_download_faults,
    ::testing::Values(
        download_fault_case{"start_refused",
                            [](emu::mesh_long_module& m) { m.headset_faults().refuse_start_of_image = 0; },
                            kErrUnsupportedCommand},
        download_fault_case{"chunk_refused", [](emu::mesh_long_module& m) { m.headset_faults().refuse_chunk = 1; },
                            kErrUnspecified},
        download_fault_case{"chunk_crc_rejected", [](emu::mesh_long_module& m) { m.reject_chunk_crc = 2; },
                            kErrUnsupportedCommand},
        download_fault_case{"image_crc_rejected", [](emu::mesh_long_module& m) { m.reject_image_crc = true; },
                            kErrUnsupportedCommand},
        download_fault_case{"busy_storm", [](emu::mesh_long_module& m) { m.headset_faults().busy_from_chunk = 1; },
                            kErrRead},
        download_fault_case{"silent", [](emu::mesh_long_module& m) { m.faults().silent_after_commands = 3; },
                            kErrRead}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Opening the module ----

struct open_case {
  const char* name;
  std::int64_t appear_ms;  // after the wake command; -1 already there, -2 never
  int code;
  std::int64_t elapsed_ms;
  int wakes;
};

class open_mesh_module_timing : public long_update_test, public ::testing::WithParamInterface<open_case> {};

// 1 s after the wake command, then 100 attempts 1 s apart: a module there at the hundredth
// attempt is taken, one a millisecond later is -10 at 101 s.
TEST_P(open_mesh_module_timing, WakesAndWaitsUpToAHundredAttempts) {
  const open_case c = GetParam();
  auto h = headset(kGroupPid);
  if (c.appear_ms == -1) h->show_mesh_now();
  if (c.appear_ms == -2) h->mesh_never_appears = true;
  if (c.appear_ms >= 0) h->mesh_appear_ms = c.appear_ms;
  {
    device_handle hs(open_product(kGroupPid));
    device_handle mesh;
    const std::int64_t start = clock.now_ms();
    EXPECT_EQ(open_mesh_module(hs.get(), mesh), c.code);
    EXPECT_EQ(clock.now_ms() - start, c.elapsed_ms);
    EXPECT_EQ(static_cast<bool>(mesh), c.code == kOk);
    EXPECT_EQ(h->wakes(), c.wakes);
  }
  EXPECT_EQ(bus.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    appearances, open_mesh_module_timing,
    ::testing::Values(open_case{"already_there", -1, kOk, 0, 0}, open_case{"after_two_seconds", 2'000, kOk, 2'000, 1},
                      open_case{"at_the_first_attempt", 1'000, kOk, 1'000, 1},
                      open_case{"at_the_last_attempt", 100'000, kOk, 100'000, 1},
                      open_case{"just_after_the_last_attempt", 100'001, kErrMeshNotFound, 101'000, 1},
                      open_case{"never", -2, kErrMeshNotFound, 101'000, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(long_update_test, RefusedWakeIsReturnedAtOnce) {
  auto h = headset(kGroupPid);
  h->headset_faults().refuse_command = 0x50;
  device_handle hs(open_product(kGroupPid));
  device_handle mesh;
  EXPECT_EQ(open_mesh_module(hs.get(), mesh), kErrUnsupportedCommand);
  EXPECT_EQ(elapsed_ms(), 0);
}

// The mesh step ends with the headset's end command right after the module's apply: it does
// not wait for the module to come back.
TEST_F(long_update_test, MeshStepDoesNotWaitForTheModule) {
  auto h = headset(kGroupPid);
  h->show_mesh_now();
  h->mesh->module_restart_ms = 30'000;
  device_handle hs(open_product(kGroupPid));
  EXPECT_EQ(update_mesh_long(hs.get(), mesh_image.data(), mesh_image.size(), mesh_long_group::voice_trigger_download),
            kOk);
  EXPECT_EQ(elapsed_ms(), 0);
  EXPECT_EQ(last_command_at(*h, 0x53), last_command_at(*h->mesh, 0x08));
  EXPECT_EQ(h->mesh_events(),
            (std::vector<mesh_event>{mesh_event::apply_begin, mesh_event::module_apply, mesh_event::apply_end}));
  EXPECT_EQ(h->wakes(), 0);
  EXPECT_EQ(log_text().find("Downloading mesh firmware"), log_text().rfind("Downloading mesh firmware"));
}

// ---- Faults of the whole update ----

struct fault_case {
  const char* name;
  const char* key;
  std::function<void(mesh_long_headset&)> arrange;
  int code;
  int headset_applies;
  int module_applies;
  bool im501_sent;
  const char* log_end;  // the diagnostic text ends so
};

class long_update_faults : public long_update_test, public ::testing::WithParamInterface<fault_case> {};

TEST_P(long_update_faults, EndsWithTheStepsCodeAndEveryHandleClosed) {
  const fault_case c = GetParam();
  const std::uint16_t pid = std::strcmp(c.key, "hd_02") == 0 ? kHd02Pid : kGroupPid;
  auto h = headset(pid);
  c.arrange(*h);
  EXPECT_EQ(update(c.key, pid, mesh_container(pid)), c.code);
  EXPECT_EQ(h->applies(), c.headset_applies);
  EXPECT_EQ(h->mesh->module_applies(), c.module_applies);
  EXPECT_EQ(h->mesh->has_image(1) || commands_of(*h->mesh, 0x05) > 1, c.im501_sent);
  const std::string log = log_text();
  const std::string end = c.log_end;
  EXPECT_EQ(log.substr(log.size() - std::min(log.size(), end.size())), end);
  EXPECT_EQ(bus.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    faults, long_update_faults,
    ::testing::Values(
        fault_case{"bt_chunk_refused", "hd_04", [](mesh_long_headset& h) { h.headset_faults().refuse_chunk = 0; },
                   kErrUnspecified, 0, 0, false, "Progress:   0%"},
        fault_case{"wake_refused", "hd_04", [](mesh_long_headset& h) { h.headset_faults().refuse_command = 0x50; },
                   kErrUnsupportedCommand, 0, 0, false, "  Updating mesh firmware...\n"},
        fault_case{"hd02_mesh_image_rejected_before_the_headset_applies", "hd_02",
                   [](mesh_long_headset& h) { h.mesh->reject_image_crc = true; }, kErrUnsupportedCommand, 0, 0, false,
                   "\b\b\b\b100%"},
        fault_case{"mesh_chunk_crc_rejected", "hd_04", [](mesh_long_headset& h) { h.mesh->reject_chunk_crc = 0; },
                   kErrUnsupportedCommand, 0, 0, false, "Progress:   0%"},
        fault_case{"apply_begin_refused", "hd_04",
                   [](mesh_long_headset& h) { h.headset_faults().refuse_command = 0x52; }, kErrUnsupportedCommand, 0, 0,
                   false, "      Downloading complete\n"},
        fault_case{"module_apply_refused", "hd_04",
                   [](mesh_long_headset& h) { h.mesh->headset_faults().refuse_command = 0x08; }, kErrUnsupportedCommand,
                   0, 0, false, "      Downloading complete\n"},
        fault_case{"apply_end_refused", "hd_02", [](mesh_long_headset& h) { h.headset_faults().refuse_command = 0x53; },
                   kErrUnsupportedCommand, 0, 1, false, "    Downloading complete\n"},
        fault_case{"apply_refused", "hd_04", [](mesh_long_headset& h) { h.headset_faults().refuse_command = 0x08; },
                   kErrUnsupportedCommand, 0, 1, false, "  Applying firmware..."},
        fault_case{"apply_result_zero", "hd_04", [](mesh_long_headset& h) { h.apply_result = 0; }, kErrUpdateFailure, 1,
                   1, false, "done\nresult [0]\n"},
        fault_case{"apply_result_two", "hd_33", [](mesh_long_headset& h) { h.apply_result = 2; }, kErrUpdateFailure, 1,
                   1, false, "done\nresult [2]\n"},
        fault_case{"dfu_result_refused", "hd_04",
                   [](mesh_long_headset& h) { h.headset_faults().refuse_command = 0x0A; }, kErrUnsupportedCommand, 1, 1,
                   false, "done\n"},
        fault_case{"im501_start_refused_is_not_minus_17", "hd_04",
                   [](mesh_long_headset& h) { h.mesh->headset_faults().refuse_start_of_image = 1; },
                   kErrUnsupportedCommand, 1, 1, true,
                   "    Downloading IM501 firmware...\n      Preparing for download..."},
        fault_case{"im501_not_loaded", "hd_05", [](mesh_long_headset& h) { h.mesh->im501_fails_to_load = true; },
                   kErrIm501Load, 1, 1, true, "    Checking IM501 firmware..."},
        fault_case{"im501_check_refused", "hd_06",
                   [](mesh_long_headset& h) { h.mesh->headset_faults().refuse_command = 0x47; }, kErrIm501Load, 1, 1,
                   true, "    Checking IM501 firmware..."},
        fault_case{"im501_check_silent", "hd_34",
                   [](mesh_long_headset& h) {
                     // Seven commands of the mesh step, four of the IM501 image, then silence.
                     h.mesh->faults().silent_after_commands = 7 + 4;
                   },
                   kErrIm501Load, 1, 1, true, "    Checking IM501 firmware..."}),
    [](const auto& info) { return std::string(info.param.name); });

// Waits that end at their bounds, from the command that starts them: the module never shown
// after the wake (-10, 101 s), the headset never back after its apply (-1 after 5 s and 115
// polls), the module never back from its own restart (-10 at the IM501 step's wake).
struct bound_case {
  const char* name;
  std::function<void(mesh_long_headset&)> arrange;
  std::uint8_t from_command;  // the headset's last command of this code starts the wait
  int code;
  std::int64_t wait_ms;
};

class long_update_bounds : public long_update_test, public ::testing::WithParamInterface<bound_case> {};

TEST_P(long_update_bounds, EndsAtTheBoundWithEveryHandleClosed) {
  const bound_case c = GetParam();
  auto h = headset(kGroupPid);
  c.arrange(*h);
  EXPECT_EQ(update("hd_04", kGroupPid, mesh_container(kGroupPid)), c.code);
  EXPECT_EQ(clock.now_ms() - last_command_at(*h, c.from_command), c.wait_ms);
  EXPECT_EQ(bus.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    bounds, long_update_bounds,
    ::testing::Values(bound_case{"module_never_appears", [](mesh_long_headset& h) { h.mesh_never_appears = true; },
                                 0x50, kErrMeshNotFound, 101'000},
                      bound_case{"headset_never_back",
                                 [](mesh_long_headset& h) { h.headset_faults().never_returns = true; }, 0x08,
                                 kErrDeviceNotFound, 5'000 + 115'000},
                      bound_case{"module_never_back",
                                 [](mesh_long_headset& h) { h.mesh->headset_faults().never_returns = true; }, 0x50,
                                 kErrMeshNotFound, 101'000}),
    [](const auto& info) { return std::string(info.param.name); });

// The headset is reopened 5 s after its apply: a headset back after 4 s is found by the first
// poll, so the update returns exactly 5 s after the apply.
TEST_F(long_update_test, HeadsetIsReopenedFiveSecondsAfterItsApply) {
  auto h = headset(kHd02Pid);
  h->restart_ms = 4'000;
  ASSERT_EQ(update("hd_02", kHd02Pid, mesh_container(kHd02Pid, 3)), kOk);
  EXPECT_EQ(clock.now_ms() - last_command_at(*h, 0x08), 5'000);
  EXPECT_EQ(last_command_at(*h, 0x0A), clock.now_ms());
}

// Records how many handles are open when a 5 s sleep starts.
class restart_sleep_watch final : public clock_source {
 public:
  restart_sleep_watch(clock_source& inner, const emu::emulated_bus& bus) : inner_(inner), bus_(bus) {}
  std::int64_t now_ms() override { return inner_.now_ms(); }
  void sleep_ms(std::int64_t n) override {
    if (n == 5'000) open_handles.push_back(bus_.open_handles());
    inner_.sleep_ms(n);
  }
  std::vector<int> open_handles;

 private:
  clock_source& inner_;
  const emu::emulated_bus& bus_;
};

// The module's handle is closed after the mesh step and the headset's before the sleep of its
// restart, so nothing is held open while the devices leave the bus.
TEST_F(long_update_test, NoHandleIsOpenDuringTheRestartSleep) {
  for (const char* key : {"hd_02", "hd_04"}) {
    SCOPED_TRACE(key);
    auto h = headset(kGroupPid);
    restart_sleep_watch watch(clock, bus);
    scoped_clock watch_guard(watch);
    ASSERT_EQ(update(key, kGroupPid, mesh_container(kGroupPid)), kOk);
    EXPECT_EQ(watch.open_handles, std::vector<int>{0});
    bus.unplug(h.get());
    bus.unplug(h->mesh.get());
  }
}

// ---- Product 0x321D ----

struct bluetooth_only_case {
  const char* key;
  int blocks;
};

class bluetooth_only_product : public long_update_test, public ::testing::WithParamInterface<bluetooth_only_case> {};

// In the download group, 0x321D gets its Bluetooth firmware alone, applied, and nothing of the
// mesh, prompts or IM501; one block is enough, and more are not read.
TEST_P(bluetooth_only_product, SendsBlockZeroAloneAndApplies) {
  const bluetooth_only_case c = GetParam();
  auto h = headset(kBluetoothOnlyProduct);
  ASSERT_EQ(update(c.key, kBluetoothOnlyProduct, mesh_container(kBluetoothOnlyProduct, c.blocks)), kOk);
  EXPECT_EQ(h->images().at(0), bt);
  EXPECT_FALSE(h->has_image(1));
  EXPECT_EQ(h->applies(), 1);
  EXPECT_EQ(h->wakes(), 0);
  EXPECT_EQ(h->mesh->commands_received(), 0);
  EXPECT_EQ(h->version.minor, 2);
  EXPECT_EQ(log_text().find("mesh"), std::string::npos);
  EXPECT_EQ(log_text().find("voice"), std::string::npos);
  EXPECT_EQ(log_text().substr(log_text().size() - 5), "done\n");
  EXPECT_EQ(bus.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(keys, bluetooth_only_product,
                         ::testing::Values(bluetooth_only_case{"hd_04", 4}, bluetooth_only_case{"hd_05", 1},
                                           bluetooth_only_case{"hd_06", 2}, bluetooth_only_case{"hd_33", 3},
                                           bluetooth_only_case{"hd_34", 1}));

TEST_F(long_update_test, Hd02DoesNotSkipForTheBluetoothOnlyProduct) {
  auto h = headset(kBluetoothOnlyProduct);
  ASSERT_EQ(update("hd_02", kBluetoothOnlyProduct, mesh_container(kBluetoothOnlyProduct, 3)), kOk);
  EXPECT_EQ(h->images().at(1), prompts);
  EXPECT_EQ(h->mesh->firmware(), mesh_image);
  EXPECT_EQ(h->wakes(), 1);
}

// ---- Containers refused before anything is written ----

struct container_case {
  const char* name;
  const char* key;
  std::uint16_t pid;
  std::vector<std::uint8_t> bytes;
  int code;
};

std::vector<std::uint8_t> with_product_field(std::vector<std::uint8_t> bytes, std::uint32_t pid) {
  set_header_product_id(bytes, pid);
  return bytes;
}

std::vector<std::uint8_t> damaged(std::vector<std::uint8_t> bytes) {
  bytes.back() ^= 1;
  return bytes;
}

class long_update_containers : public long_update_test, public ::testing::WithParamInterface<container_case> {};

// The update and the container check before it give the same code, and the headset hears
// nothing: any failed verification or another product -13, too few blocks -12.
TEST_P(long_update_containers, RefusedWithTheCheckersCodeBeforeAnythingIsWritten) {
  const container_case& c = GetParam();
  auto h = headset(c.pid);
  EXPECT_EQ(update(c.key, c.pid, c.bytes), c.code);
  EXPECT_EQ(h->commands_received(), 0);
  EXPECT_EQ(check_container_for(memory_source(c.bytes), c.pid, c.key).code, c.code);
  EXPECT_EQ(bus.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    containers, long_update_containers,
    ::testing::Values(
        container_case{"another_product", "hd_04", kGroupPid, mesh_container(kGroupPid + 1), kErrProductMismatch},
        container_case{"product_high_bits", "hd_02", kHd02Pid,
                       with_product_field(mesh_container(kHd02Pid, 3), 0x10000u + kHd02Pid), kErrProductMismatch},
        container_case{"version_1", "hd_02", kHd02Pid, mesh_container(kHd02Pid, 3, false), kErrProductMismatch},
        container_case{"damaged_block", "hd_33", kGroupPid, damaged(mesh_container(kGroupPid)), kErrProductMismatch},
        container_case{"too_short", "hd_04", kGroupPid, std::vector<std::uint8_t>(35, 0), kErrProductMismatch},
        container_case{"hd02_two_blocks", "hd_02", kHd02Pid, mesh_container(kHd02Pid, 2), kErrInvalidFirmware},
        container_case{"group_three_blocks", "hd_04", kGroupPid, mesh_container(kGroupPid, 3), kErrInvalidFirmware},
        container_case{"hd34_three_blocks", "hd_34", kGroupPid, mesh_container(kGroupPid, 3), kErrInvalidFirmware},
        container_case{"hd02_bluetooth_only_product_one_block", "hd_02", kBluetoothOnlyProduct,
                       mesh_container(kBluetoothOnlyProduct, 1), kErrInvalidFirmware},
        container_case{"too_few_and_another_product", "hd_04", kGroupPid, mesh_container(kGroupPid + 1, 2),
                       kErrProductMismatch}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(long_update_test, MissingHeadsetIsMinusSeven) {
  for (const char* key : {"hd_02", "hd_04", "hd_34"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(update(key, kGroupPid, mesh_container(kGroupPid)), kErrPrimaryNotFound);
  }
}

// ---- read_version ----

struct version_case {
  const char* key;
  std::int64_t wake_at_ms;  // after the call
};

class long_mesh_versions : public long_update_test, public ::testing::WithParamInterface<version_case> {};

// hd_02 wakes the module at once; the download group first waits 500 ms and discards what the
// headset queued meanwhile, so a stale answer queued at 490 ms is not read as a version.
TEST_P(long_mesh_versions, HeadsetThenModule) {
  const version_case c = GetParam();
  auto h = headset(kGroupPid);
  if (c.wake_at_ms) h->queue_stale_answers(1, c.wake_at_ms - 10);
  EXPECT_EQ(read_version(c.key, kGroupPid), "v3.1build2/v1.4build3");
  EXPECT_EQ(last_command_at(*h, 0x50) - (clock.now_ms() - elapsed_ms()), c.wake_at_ms);
  EXPECT_EQ(elapsed_ms(), c.wake_at_ms + h->mesh_appear_ms);
  EXPECT_EQ(bus.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(keys, long_mesh_versions,
                         ::testing::Values(version_case{"hd_02", 0}, version_case{"hd_04", 500},
                                           version_case{"hd_05", 500}, version_case{"hd_06", 500},
                                           version_case{"hd_33", 500}),
                         [](const auto& info) { return std::string(info.param.key); });

TEST_F(long_update_test, Hd34ReadsTheHeadsetAloneWithoutASlash) {
  auto h = headset(kGroupPid);
  EXPECT_EQ(read_version("hd_34", kGroupPid), "v3.1build2");
  EXPECT_EQ(h->wakes(), 0);
  EXPECT_EQ(elapsed_ms(), 0);
}

struct version_failure_case {
  const char* name;
  const char* key;
  std::function<void(mesh_long_headset&)> arrange;  // null: no headset
  int code;
};

class long_mesh_version_failures : public long_update_test,
                                   public ::testing::WithParamInterface<version_failure_case> {};

// A reader that fails leaves the caller's buffer as it was and every handle closed.
TEST_P(long_mesh_version_failures, WriteNothing) {
  const version_failure_case& c = GetParam();
  if (c.arrange) c.arrange(*headset(kGroupPid));
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(handler_for_key(c.key)->read_version(kGroupPid, buf, sizeof buf), c.code);
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '#'));
  EXPECT_EQ(bus.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    failures, long_mesh_version_failures,
    ::testing::Values(version_failure_case{"hd02_no_headset", "hd_02", nullptr, kErrPrimaryNotFound},
                      version_failure_case{"hd04_no_headset", "hd_04", nullptr, kErrPrimaryNotFound},
                      // hd_34's is the shared reader of the headset's version alone.
                      version_failure_case{"hd34_no_headset", "hd_34", nullptr, kErrDeviceNotFound},
                      version_failure_case{"module_never_appears", "hd_02",
                                           [](mesh_long_headset& h) { h.mesh_never_appears = true; }, kErrMeshNotFound},
                      version_failure_case{"wake_refused", "hd_04",
                                           [](mesh_long_headset& h) { h.headset_faults().refuse_command = 0x50; },
                                           kErrUnsupportedCommand},
                      version_failure_case{"module_version_refused", "hd_04",
                                           [](mesh_long_headset& h) { h.mesh->headset_faults().refuse_command = 0x01; },
                                           kErrUnsupportedCommand},
                      version_failure_case{"headset_version_refused", "hd_33",
                                           [](mesh_long_headset& h) { h.headset_faults().refuse_command = 0x01; },
                                           kErrUnsupportedCommand}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader that succeeds writes no more than size bytes, terminated, and nothing at size 0.
TEST_F(long_update_test, ReadersHonourTheSize) {
  headset(kGroupPid);
  for (const char* key : {"hd_02", "hd_04"}) {
    SCOPED_TRACE(key);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(handler_for_key(key)->read_version(kGroupPid, buf, 8), kOk);
    EXPECT_EQ(std::string(buf), "v3.1bui");
    EXPECT_EQ(std::string(buf + 8, 8), std::string(8, '#'));
    EXPECT_EQ(handler_for_key(key)->read_version(kGroupPid, nullptr, 0), kOk);
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(handler_for_key(key)->read_version(kGroupPid, buf, 0), kOk);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '#'));
  }
}

// The download group's reader as the version wait after an update meets it, with a module
// that never shows: each of its 20 attempts pauses 500 ms and waits 101 s for the module.
TEST_F(long_update_test, VersionWaitWithAModuleThatNeverShowsTakesAboutThirtyFourMinutes) {
  auto h = headset(kGroupPid);
  h->mesh_never_appears = true;
  const product_record product{kGroupPid, "Mesh", handler_for_key("hd_04"), nullptr};
  std::atomic<bool> keep_running{true};
  std::string seen;
  EXPECT_FALSE(wait_for_version(&product, kGroupPid, "v3.2build5", seen, keep_running));
  EXPECT_EQ(elapsed_ms(), 3'000 + 20 * (500 + 101'000) + 19 * 1'000);  // 2,052 s
  EXPECT_EQ(h->wakes(), 20);
}

}  // namespace
}  // namespace zr::testing
