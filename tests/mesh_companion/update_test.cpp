// SPDX-License-Identifier: GPL-3.0-or-later
// The mesh-companion family's update and module reader against the emulated headset and its
// 0x3220 module, on virtual time: the module first, with nothing said to the headset, then the
// headset's flagged image, apply and result.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "families/mesh_companion/mesh_companion_update.hpp"
#include "families/mesh_companion/model/mesh_companion_headset.hpp"
#include "families/mesh_report/mesh_report_update.hpp"
#include "support/mesh_fixture.hpp"
#include "support/watched_hid.hpp"

namespace zr::testing {
namespace {

using emu::mesh_companion_headset;

constexpr std::uint16_t kPid = 0x5C30;

std::string text_of(const emu::version_bytes& v) {
  const std::uint8_t five[5] = {v.major, v.minor, v.kind, v.third, v.build};
  char text[64];
  format_version_text(five, text, sizeof text);
  return text;
}

std::int64_t first_command_at(const emu::emulated_device& d) {
  return d.command_log().empty() ? -1 : d.command_log().front().at_ms;
}

std::int64_t received_at(const emu::emulated_device& d, std::uint8_t code) {
  for (const auto& e : d.command_log())
    if (e.code == code) return e.at_ms;
  return -1;
}

class companion_update_test : public mesh_test {
 protected:
  void plug_headset(bool with_module = true) {
    headset = plug<mesh_companion_headset>(kPid);
    if (with_module) bus.plug(headset->companion);
  }

  int update(int blocks = 2, std::uint32_t container_pid = kPid) {
    container_spec spec;
    spec.product_id = container_pid;
    spec.blocks.push_back(block_spec{bt, {}, {}});
    if (blocks > 1) spec.blocks.push_back(block_spec{mesh, {}, {}});
    container = build_container(spec);
    const firmware_source source = memory_source(container);
    return update_firmware_mesh_companion(kPid, &source);
  }

  std::shared_ptr<mesh_companion_headset> headset;
  std::vector<std::uint8_t> bt = pattern(1019 * 2 + 7, 21), mesh = pattern(58 * 3, 22);
  std::vector<std::uint8_t> container;
};

// The whole update: the module's block and its apply and return, then the headset's image;
// the headset hears nothing until the module is back.
TEST_F(companion_update_test, ModuleFirstThenTheHeadset) {
  plug_headset();
  ASSERT_EQ(update(), kOk) << log_text();

  EXPECT_EQ(headset->companion->firmware(), mesh);
  EXPECT_EQ(headset->companion->start_parameter(), 0);
  EXPECT_EQ(headset->companion->module_applies(), 1);
  EXPECT_EQ(headset->images().at(0), bt);
  EXPECT_EQ(headset->images().size(), 1u);
  EXPECT_EQ(headset->last_result(), 1);
  EXPECT_TRUE(headset->protocol_errors().empty());
  EXPECT_TRUE(headset->companion->protocol_errors().empty());
  EXPECT_EQ(bus.open_handles(), 0);
  // Each handle was closed before its device restarted.
  EXPECT_EQ(headset->drops_while_held(), 0);
  EXPECT_EQ(headset->companion->drops_while_held(), 0);
  // Progress names each block by its index: the mesh block first, then the Bluetooth image.
  ASSERT_FALSE(progress.records.empty());
  EXPECT_EQ(progress.records.front(), (transfer_record{1, 58, mesh.size()}));
  EXPECT_EQ(progress.records.back(), (transfer_record{0, bt.size(), bt.size()}));

  // The module is released for 5 s, then polled once a second until its 8 s restart is over.
  const std::int64_t apply_at = received_at(*headset->companion, 0x08);
  EXPECT_EQ(first_command_at(*headset) - apply_at, 9'000);

  const std::string text = log_text();
  const char* in_order[] = {"  Updating mesh firmware...\n",
                            "    Downloading mesh firmware...\n",
                            "    Applying mesh firmware.........done\n",
                            "  Downloading...\n",
                            "    Downloading BT firmware...\n",
                            "  Applying BT firmware...",
                            "done\n"};
  std::size_t at = 0;
  for (const char* piece : in_order) {
    const std::size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << " in\n" << text;
    at = found + std::strlen(piece);
  }
  EXPECT_EQ(count_of(text, "Applying bt"), 0);

  char version[64] = {};
  ASSERT_EQ(read_version_mesh_report(kPid, version, sizeof version), kOk);
  EXPECT_EQ(version, text_of(headset->version_after_update) + "/" + text_of(headset->companion->version_after_update));
}

struct mesh_fault_case {
  const char* name;
  std::function<void(mesh_companion_headset&)> arrange;
  int result;
};

// A failing mesh step writes nothing to the headset, and closes both handles.
TEST_F(companion_update_test, MeshStepFailureWritesNothingToTheHeadset) {
  const mesh_fault_case cases[] = {
      {"module missing", [](mesh_companion_headset&) {}, kErrMeshNotFound},
      {"a chunk acknowledged with another CRC", [](mesh_companion_headset& h) { h.companion->wrong_crc_chunk = 2; },
       kErrUnspecified},
      {"block CRC rejected", [](mesh_companion_headset& h) { h.companion->reject_block_crc = true; },
       kErrUnsupportedCommand},
      {"start refused", [](mesh_companion_headset& h) { h.companion->headset_faults().refuse_start_of_image = 0; },
       kErrUnsupportedCommand},
      {"module never returns", [](mesh_companion_headset& h) { h.companion->headset_faults().never_returns = true; },
       kErrDeviceNotFound},
  };
  for (const mesh_fault_case& c : cases) {
    SCOPED_TRACE(c.name);
    bus.unplug_all();
    log.clear();
    plug_headset(std::string(c.name) != "module missing");
    c.arrange(*headset);
    EXPECT_EQ(update(), c.result) << log_text();
    EXPECT_EQ(headset->commands_received(), 0);
    EXPECT_EQ(bus.open_handles(), 0);
    EXPECT_EQ(count_of(log_text(), "  Downloading...\n"), 0);
    if (c.result == kErrDeviceNotFound) {
      EXPECT_EQ(clock.now_ms() - received_at(*headset->companion, 0x08), 5'000 + kReconnectPolls * 1'000);
      // The last line is the apply's with one dot per poll, and no "done".
      const std::string tail = "    Applying mesh firmware....." + std::string(kReconnectPolls, '.');
      const std::string text = log_text();
      EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail);
    }
  }
}

// The headset stays open through the mesh step and the module is released before its restart
// wait, so no open finds more than one handle held; a refused bare report is -5 with nothing
// written to the headset.
TEST_F(companion_update_test, HandlesAroundTheModulesApply) {
  plug_headset();
  watched_hid watched(bus);
  scoped_hid_backend watched_guard{watched};
  ASSERT_EQ(update(), kOk) << log_text();
  ASSERT_FALSE(watched.held_at_open.empty());
  EXPECT_EQ(*std::max_element(watched.held_at_open.begin(), watched.held_at_open.end()), 1);

  bus.unplug_all();
  plug_headset();
  watched.refuse_report_code = 0x08;
  EXPECT_EQ(update(), kErrWrite);
  EXPECT_EQ(headset->commands_received(), 0);
  EXPECT_EQ(headset->companion->module_applies(), 0);
  EXPECT_EQ(bus.open_handles(), 0);
}

// After the mesh step: a refused image, a failed apply (-15 with its byte), a headset that does
// not return (-1 at the bound); the module's new firmware stays applied.
TEST_F(companion_update_test, HeadsetFailuresAfterTheMeshStep) {
  const mesh_fault_case cases[] = {
      {"image refused", [](mesh_companion_headset& h) { h.headset_faults().refuse_chunk = 1; }, kErrUnspecified},
      {"apply result 3", [](mesh_companion_headset& h) { h.apply_result = 3; }, kErrUpdateFailure},
      {"never returns", [](mesh_companion_headset& h) { h.headset_faults().never_returns = true; }, kErrDeviceNotFound},
  };
  for (const mesh_fault_case& c : cases) {
    SCOPED_TRACE(c.name);
    bus.unplug_all();
    log.clear();
    plug_headset();
    c.arrange(*headset);
    EXPECT_EQ(update(), c.result) << log_text();
    EXPECT_EQ(headset->companion->firmware(), mesh);
    EXPECT_EQ(bus.open_handles(), 0);
    if (c.result == kErrUpdateFailure) {
      EXPECT_NE(log_text().find("done\nresult [3]\n"), std::string::npos) << log_text();
    }
    if (c.result == kErrDeviceNotFound) {
      EXPECT_EQ(clock.now_ms() - received_at(*headset, 0x08), 5'000 + kReconnectPolls * 1'000);
    }
  }
}

// Containers refused before either device is written: another product (-13), too few blocks
// for the two the family reads (-12); a missing headset is -7 before the module is touched.
TEST_F(companion_update_test, RefusalsBeforeAnythingIsWritten) {
  plug_headset();
  EXPECT_EQ(update(2, kPid + 1), kErrProductMismatch);
  EXPECT_EQ(update(1), kErrInvalidFirmware);
  EXPECT_EQ(headset->commands_received(), 0);
  EXPECT_EQ(headset->companion->commands_received(), 0);

  bus.unplug(headset.get());
  EXPECT_EQ(update(), kErrPrimaryNotFound);
  EXPECT_EQ(headset->companion->commands_received(), 0);
  EXPECT_EQ(bus.open_handles(), 0);
  EXPECT_EQ(log_text(), "");
}

// The module reader asks 0x3220 whatever the product, cuts to size, and writes nothing on a
// failure.
TEST_F(companion_update_test, ModuleVersionIsTheModulesForEveryProduct) {
  plug_headset();
  const std::string expected = text_of(headset->companion->version);
  for (const std::uint16_t pid : {kPid, std::uint16_t{0}, std::uint16_t{0x1234}}) {
    char version[64] = {};
    ASSERT_EQ(read_module_version_mesh_companion(pid, version, sizeof version), kOk);
    EXPECT_EQ(version, expected);
  }
  char small[4];
  std::memset(small, 'x', sizeof small);
  ASSERT_EQ(read_module_version_mesh_companion(kPid, small, sizeof small), kOk);
  EXPECT_EQ(std::string(small), expected.substr(0, 3));

  char version[32] = "untouched";
  headset->companion->faults().answer_delay_ms[0x01] = 510;
  EXPECT_EQ(read_module_version_mesh_companion(kPid, version, sizeof version), kErrRead);
  EXPECT_STREQ(version, "untouched");
  headset->companion->faults().answer_delay_ms[0x01] = 490;
  headset->companion->faults().split_reports = 4;
  EXPECT_EQ(read_module_version_mesh_companion(kPid, version, sizeof version), kOk);
  EXPECT_EQ(version, expected);

  bus.unplug(headset->companion.get());
  std::strcpy(version, "untouched");
  EXPECT_EQ(read_module_version_mesh_companion(kPid, version, sizeof version), kErrMeshNotFound);
  EXPECT_STREQ(version, "untouched");
  EXPECT_EQ(bus.open_handles(), 0);
}

}  // namespace
}  // namespace zr::testing
