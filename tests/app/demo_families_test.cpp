// SPDX-License-Identifier: GPL-3.0-or-later
// The demo of every family entry behind the controller's ordinary flow, on the virtual clock,
// with the sample products file: each demo product is updated from its family's container, and
// each device fault ends with its family's result.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "app/device_controller.hpp"
#include "app/headless_update.hpp"
#include "app/update_history.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/registry.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "emulator/demo/demo.hpp"
#include "emulator/demo/families.hpp"
#include "emulator/models/mesh_headsets.hpp"
#include "emulator/server/loopback_server.hpp"
#include "families/block/model/block_headset.hpp"
#include "families/dual_module/model/dual_module_headsets.hpp"
#include "families/mesh_companion/model/mesh_companion_headset.hpp"
#include "families/mesh_long/model/mesh_long_headset.hpp"
#include "families/mesh_report/model/mesh_report_headset.hpp"
#include "families/vp_compare/model/vp_headset.hpp"
#include "families/zr_v2/model/zr_v2_headset.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "procedures/container.hpp"
#include "procedures/container_writer.hpp"
#include "support/events.hpp"

namespace zr {
namespace {

using testing_support::set_option;

struct demo_families : testing::Test {
  virtual_clock clock;
  scoped_clock clock_guard{clock};
  capture_log_sink log;
  scoped_log_sink log_guard{log};

  void SetUp() override {
    catalogue_testing::reset();
    std::string error;
    ASSERT_TRUE(load_products_file_at(ZR_DEMO_PRODUCTS_FILE, error)) << error;
  }
  void TearDown() override {
    trust_ca_file_in_process("");
    catalogue_testing::reset();
  }

  // Set by a test: changes the devices or the server after the demo has started.
  std::function<void(demo::demo_environment&)> prepare;
  // Set by a test: the controller records its attempts there.
  std::filesystem::path history;

  // One demo run through the controller's ordinary flow.
  headless_result run(demo::demo_environment& demo, const std::string& product, const std::string& fault = {},
                      headless_options options = {}, device_identity* identity = nullptr) {
    demo::demo_config config;
    config.speed = 0;
    config.product = product;
    config.fault = fault;
    // Large enough for the mid-transfer faults, which strike at chunk 40.
    config.firmware_bytes = 48 * 1024;
    config.prompt_bytes = 16 * 1024;
    std::string error;
    if (!demo.start(config, error)) {
      ADD_FAILURE() << error;
      return {};
    }
    trust_ca_file_in_process(demo.ca_file());
    if (prepare) prepare(demo);
    controller_services s = default_controller_services();
    s.base_url = [url = demo.base_url()] { return url; };
    device_controller controller(std::move(s));
    if (!history.empty()) set_option(controller, [&](controller_options& o) { o.history_path = history; });
    headless_events events;
    headless_result r = run_headless_update(controller, options, events);
    EXPECT_FALSE(controller.any_worker_alive());
    if (identity) *identity = controller.state().identity;
    if (r.outcome == headless_outcome::updated) {
      EXPECT_EQ(controller.state().current_version, demo.new_version());
    }
    return r;
  }
};

std::vector<std::uint8_t> block_bytes(const std::vector<std::uint8_t>& container, int index) {
  // Empty for a block the container does not have.
  container_header header;
  if (read_container_header_memory(container.data(), container.size(), header) < 0 || index >= header.block_count ||
      index >= 4)
    return {};
  block_entry entries[4] = {};
  const int count = index + 1;
  if (read_block_table_memory(container.data(), container.size(), entries, count) < 0) return {};
  const block_entry& e = entries[index];
  if (std::uint64_t{e.offset} + e.length > container.size()) return {};
  return {container.begin() + e.offset, container.begin() + e.offset + e.length};
}

// Every key of every family entry has a demo product: a built-in one or one of the sample file,
// whose product ID is no companion's (the scan for any product would never find it).
TEST_F(demo_families, SampleFileNamesAProductOfEveryKeyOfEveryEntry) {
  std::set<std::string> keys_with_product;
  for (const std::string& name : demo::demo_product_names()) {
    demo::demo_environment demo;
    demo::demo_config config;
    config.speed = 0;
    config.product = name;
    config.install_hid = false;
    std::string error;
    ASSERT_TRUE(demo.start(config, error)) << name << ": " << error;
    EXPECT_FALSE(is_companion_product(demo.product_id())) << name;
    keys_with_product.insert(demo.handler_key());
  }
  // Every key that has an entry: the rows of each descriptor's demo entry, each found again by
  // its key.
  for (const family* f : all_families())
    if (const demo::family_demo* d = demo::demo_of(*f))
      for (const demo::demo_family& row : d->rows)
        for (std::string_view key : row.keys) {
          EXPECT_EQ(keys_with_product.count(std::string(key)), 1u) << key;
          const demo::demo_family* found = demo::family_for_key(key);
          EXPECT_TRUE(found && found->name == row.name) << key;
        }
  // Every loaded product has a family entry, so the file names no product the demo cannot run
  // (hd_19's two modules are one product under one name).
  std::set<std::string> loaded_names;
  for (const product_record& p : loaded_products()) loaded_names.insert(p.name);
  EXPECT_EQ(demo::demo_product_names().size(), demo::demo_products().size() + loaded_names.size());
}

// The demo reaches a family only through its demo entry: every key of a family with an update
// procedure is in a row of its family's entry, and no row names another family's key.
TEST(demo_family_entries, EveryKeyWithAnUpdateIsInARowOfItsFamilysEntry) {
  for (const family* f : all_families()) {
    SCOPED_TRACE(f->name);
    std::set<std::string_view> with_update;
    for (const family_member& m : f->members)
      if (m.table && m.table->update_firmware) with_update.insert(m.key);
    const demo::family_demo* d = demo::demo_of(*f);
    if (with_update.empty()) continue;
    ASSERT_NE(d, nullptr);
    std::set<std::string_view> in_rows;
    for (const demo::demo_family& row : d->rows)
      for (std::string_view key : row.keys) {
        EXPECT_TRUE(in_rows.insert(key).second) << key << " is in two rows";
        EXPECT_EQ(family_of_key(key), f) << key;
      }
    EXPECT_EQ(in_rows, with_update);
  }
  for (const demo::family_demo* d : demo::family_demos()) {
    const auto same = [d](const family* f) { return f->name == d->family; };
    EXPECT_EQ(std::count_if(all_families().begin(), all_families().end(), same), 1) << d->family;
  }
}

TEST_F(demo_families, EveryDemoProductIsUpdatedFromItsFamilysContainer) {
  for (const std::string& name : demo::demo_product_names()) {
    SCOPED_TRACE(name);
    log.clear();
    demo::demo_environment demo;
    const headless_result r = run(demo, name);
    ASSERT_EQ(r.outcome, headless_outcome::updated) << r.code << " " << r.meaning << "\n" << log.text();
    EXPECT_EQ(r.code, kOk);
    EXPECT_TRUE(demo.headset_updated());
    EXPECT_TRUE(demo.headset().protocol_errors().empty());
    EXPECT_EQ(demo.bus().open_handles(), 0);

    // What reached the devices is the container's blocks, as the family sends them.
    const auto& c = demo.container();
    if (auto* block = dynamic_cast<emu::block_headset*>(&demo.headset())) {
      ASSERT_EQ(block->blocks_received().size(), 2u);
      EXPECT_EQ(block->blocks_received()[0].bytes, block_bytes(c, 0));
      EXPECT_EQ(block->blocks_received()[1].bytes, block_bytes(c, 1));
      EXPECT_EQ(block->last_result(), 1);
      if (block->has_camera) {
        EXPECT_EQ(block->camera_firmware(), block_bytes(c, 2));
        EXPECT_EQ(block->camera_reboots(), 1);
      } else {
        EXPECT_EQ(block->camera_reboots(), 0);
      }
    } else if (auto* lm = dynamic_cast<emu::mesh_long_headset*>(&demo.headset())) {
      EXPECT_EQ(lm->images().at(0), block_bytes(c, 0));
      EXPECT_EQ(lm->images().at(1), block_bytes(c, 1));
      EXPECT_EQ(lm->last_result(), 1);
      EXPECT_EQ(lm->mesh->firmware(), block_bytes(c, 2));
      // The voice-trigger download group sends block 3 to the IM501 behind the module.
      const bool voice_trigger = demo.handler_key() != "hd_02";
      // hd_02's container has no IM501 block; every image sent is a real one.
      EXPECT_EQ(block_bytes(c, 3).empty(), !voice_trigger);
      EXPECT_FALSE(block_bytes(c, 2).empty());
      EXPECT_EQ(lm->mesh->has_image(1), voice_trigger);
      if (voice_trigger) {
        EXPECT_EQ(lm->mesh->images().at(1), block_bytes(c, 3));
      }
      EXPECT_EQ(lm->mesh->im501_loaded, voice_trigger);
      EXPECT_FALSE(lm->mesh_apply_open());
    } else if (auto* rm = dynamic_cast<emu::mesh_report_headset*>(&demo.headset())) {
      EXPECT_EQ(rm->images().at(0), block_bytes(c, 0));
      EXPECT_EQ(rm->images().at(1), block_bytes(c, 1));
      EXPECT_EQ(rm->last_result(), 1);
      EXPECT_EQ(rm->mesh->firmware(), block_bytes(c, 2));
      EXPECT_FALSE(block_bytes(c, 2).empty());
      EXPECT_EQ(rm->mesh->module_applies(), 1);
      EXPECT_FALSE(rm->mesh_apply_open());
    } else if (auto* mc = dynamic_cast<emu::mesh_companion_headset*>(&demo.headset())) {
      // Block 1 is the mesh module's; the headset gets block 0 only.
      EXPECT_EQ(mc->images().at(0), block_bytes(c, 0));
      EXPECT_FALSE(mc->has_image(1));
      EXPECT_EQ(mc->last_result(), 1);
      EXPECT_EQ(mc->companion->firmware(), block_bytes(c, 1));
      EXPECT_EQ(mc->companion->module_applies(), 1);
    } else if (auto* vp = dynamic_cast<emu::vp_headset*>(&demo.headset())) {
      // Two cycles: the voice prompts differ from the container's.
      EXPECT_EQ(vp->installed(), (std::vector<std::vector<std::uint8_t>>{block_bytes(c, 0), block_bytes(c, 1)}));
      EXPECT_EQ(vp->voice_prompts, (emu::vp_version{2, 0, 0}));
    } else if (auto* primary = dynamic_cast<emu::dual_module*>(&demo.headset())) {
      ASSERT_EQ(demo.beside_headset().size(), 1u);
      auto* secondary = dynamic_cast<emu::dual_module*>(demo.beside_headset()[0].get());
      ASSERT_NE(secondary, nullptr);
      EXPECT_EQ(primary->installed_images(), (std::map<int, std::vector<std::uint8_t>>{{0, block_bytes(c, 0)}}));
      EXPECT_EQ(secondary->installed_images(),
                (std::map<int, std::vector<std::uint8_t>>{{0, block_bytes(c, 1)}, {1, block_bytes(c, 2)}}));
      EXPECT_EQ(primary->applies(), 1);
      EXPECT_EQ(secondary->applies(), 1);
      EXPECT_EQ(secondary->version.minor, primary->version.minor);
      EXPECT_EQ(secondary->version.major, primary->version.major);
    } else if (auto* v2 = dynamic_cast<emu::zr_v2_headset*>(&demo.headset())) {
      EXPECT_EQ(v2->images().at(0), block_bytes(c, 0));
      EXPECT_EQ(v2->last_result(), 1);
      if (v2->mesh) {
        EXPECT_EQ(v2->mesh->firmware(), block_bytes(c, 1));
      }
      EXPECT_FALSE(v2->mesh_mode());
    } else {
      EXPECT_EQ(demo.headset().images().at(0), block_bytes(c, 0));
      EXPECT_EQ(demo.headset().images().at(1), block_bytes(c, 1));
    }
  }
}

// The results a family gives differently from the catalogue's, stated here apart from the
// table so that a wrong entry shows.
TEST_F(demo_families, FaultsEndWithTheirFamilysResult) {
  struct fault_case {
    const char* product;
    const char* fault;
    headless_outcome outcome;
    int code;
  };
  using o = headless_outcome;
  const fault_case cases[] = {
      {"ZR1", "corrupt-container", o::update_failed, kErrInvalidFirmware},
      {"TRAILTALK14", "corrupt-container", o::update_failed, kErrInvalidFirmware},
      {"RIDGE15", "apply-failed", o::update_failed, kErrUpdateFailure},
      {"CRUISER24", "corrupt-container", o::update_failed, kErrProductMismatch},
      {"MESHRIDER20", "image-refused", o::update_failed, kErrUnsupportedCommand},
      {"SUMMIT35", "busy", o::update_failed, kErrUnspecified},
      {"SUMMIT38", "corrupt-container", o::update_failed, kErrProductMismatch},
      {"SUMMITCAM40", "apply-failed", o::update_failed, kErrUpdateFailure},
      {"SUMMITCAM37", "image-refused", o::update_failed, kErrUnsupportedCommand},
      {"TRAILTALK18", "never-returns", o::update_failed, kErrDeviceNotFound},
      {"MESHLINK02", "corrupt-container", o::update_failed, kErrProductMismatch},
      {"VOICEMESH04", "apply-failed", o::update_failed, kErrUpdateFailure},
      {"REPORTMESH07", "corrupt-container", o::update_failed, kErrProductMismatch},
      {"REPORTMESH13", "image-refused", o::update_failed, kErrUnsupportedCommand},
      {"COMPANION28", "corrupt-container", o::update_failed, kErrProductMismatch},
      {"COMPANION30", "apply-failed", o::update_failed, kErrUpdateFailure},
      // The two-chip families return the container check's own code.
      {"TWINCHIP01", "corrupt-container", o::update_failed, kErrInvalidFirmware},
      {"TWINCHIP01", "never-returns", o::update_failed, kErrDeviceNotFound},
      {"PWXONE19", "corrupt-container", o::update_failed, kErrInvalidFirmware},
      {"PWXONE19", "apply-failed", o::update_failed, kErrUpdateFailure},
      {"PROMPTCHECK41", "corrupt-container", o::update_failed, kErrProductMismatch},
      // Refused in the second cycle, after the firmware's: the voice prompts stay old.
      {"PROMPTCHECK41", "image-refused", o::update_failed, kErrUnsupportedCommand},
      {"PROMPTCHECK41", "apply-failed", o::update_failed, kErrUpdateFailure},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.product) + ", " + k.fault);
    const demo::fault_info* fault = demo::find_fault(k.fault);
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(demo::expected_outcome_for(*fault, k.product), k.outcome);
    EXPECT_EQ(demo::expected_code_for(*fault, k.product), k.code);
    demo::demo_environment demo;
    const headless_result r = run(demo, k.product, k.fault);
    EXPECT_EQ(r.outcome, k.outcome) << r.code << " " << r.meaning << "\n" << log.text();
    EXPECT_EQ(r.code, k.code);
    EXPECT_FALSE(demo.headset_updated());
  }
}

// A finished update that leaves a part behind is a success that says so: the flow's result and
// the history line carry the warning; the same products updated whole carry none.
TEST_F(demo_families, FinishedUpdateThatLeftAPartBehindCarriesItsWarning) {
  struct warning_case {
    const char* product;
    const char* fault;
    update_warning warning;
  };
  const warning_case cases[] = {
      // The IM501 download behind the long-framing module, and the report module's IM501 check.
      {"VOICEMESH04", "voice-trigger-not-loaded", update_warning::voice_trigger_not_loaded},
      {"VOICEMESH34", "voice-trigger-not-loaded", update_warning::voice_trigger_not_loaded},
      {"REPORTMESH07", "voice-trigger-not-loaded", update_warning::voice_trigger_not_loaded},
      {"VOICEMESH04", "", update_warning::none},
      {"REPORTMESH07", "", update_warning::none},
      // The version wait confirms the primary; the secondary's half decides the warning.
      {"TWINCHIP01", "secondary-kept-version", update_warning::secondary_kept_version},
      {"TWINCHIP01", "", update_warning::none},
  };
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zr_demo_families_warning";
  std::filesystem::remove_all(dir);
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.product) + ", " + k.fault);
    history = dir / (std::string(k.product) + k.fault + ".jsonl");
    log.clear();
    demo::demo_environment demo;
    const headless_result r = run(demo, k.product, k.fault);
    ASSERT_EQ(r.outcome, headless_outcome::updated) << r.code << " " << r.meaning << "\n" << log.text();
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(r.warning, k.warning);
    EXPECT_TRUE(demo.headset_updated());
    const history_contents h = read_history(history);
    ASSERT_EQ(h.entries.size(), 1u);
    EXPECT_EQ(h.entries[0].result, kOk);
    EXPECT_EQ(h.entries[0].warning, update_warning_text(k.warning));
    if (k.warning != update_warning::none) {
      EXPECT_FALSE(h.entries[0].warning.empty());
    }
  }
  std::filesystem::remove_all(dir);
}

// The faults of a part are offered only where the product has the part: the voice trigger where
// the update loads or checks it (not hd_02, not the download group's Bluetooth-only 0x321D, not
// a report-framing product off the voice-trigger list), the secondary on hd_01 only.
TEST_F(demo_families, FaultOfAPartNeedsAProductWithThePart) {
  struct part_case {
    const char* fault;
    const char* key;
    std::uint16_t product_id;
    bool offered;
  };
  const part_case cases[] = {
      {"voice-trigger-not-loaded", "hd_04", 0x3211, true},  {"voice-trigger-not-loaded", "hd_04", 0x321D, false},
      {"voice-trigger-not-loaded", "hd_34", 0x321C, true},  {"voice-trigger-not-loaded", "hd_02", 0x3110, false},
      {"voice-trigger-not-loaded", "hd_07", 0x3210, true},  {"voice-trigger-not-loaded", "hd_07", 0x3211, false},
      {"voice-trigger-not-loaded", "hd_03", 0x5410, false}, {"secondary-kept-version", "hd_01", 0x4220, true},
      {"secondary-kept-version", "hd_19", 0x4530, false},   {"busy", "hd_19", 0x4530, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.fault) + ", " + k.key);
    EXPECT_EQ(demo::product_has_fault_part(k.fault, handler_for_key(k.key), k.product_id), k.offered);
  }
}

// A secondary whose version did not change is not always one that kept its old firmware: one
// already at the list's version, or one the container carries no image for, is a plain success.
TEST_F(demo_families, SecondaryThatHadNothingToTakeGivesNoWarning) {
  const auto secondary = [](demo::demo_environment& demo) -> emu::dual_module& {
    return dynamic_cast<emu::dual_module&>(*demo.beside_headset().at(0));
  };
  struct secondary_case {
    const char* name;
    std::function<void(demo::demo_environment&)> prepare;
  };
  const secondary_case cases[] = {
      {"already at the new version",
       [&](demo::demo_environment& demo) {
         emu::dual_module& s = secondary(demo);
         s.version = s.version_after_update;
       }},
      {"no image for it in the container",
       [&](demo::demo_environment& demo) {
         emu::dual_module& s = secondary(demo);
         s.version_after_update = s.version;
         // The demo's container with an empty block 1, served in its place.
         container_spec spec;
         spec.product_id = 0x4210;
         for (int i = 0; i < 3; ++i) {
           std::vector<std::uint8_t> bytes = block_bytes(demo.container(), i);
           if (i == 1) bytes.clear();
           spec.blocks.push_back(block_spec{bytes, std::nullopt, {}});
         }
         demo.serve(demo.firmware_file(), build_container(spec));
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    prepare = k.prepare;
    demo::demo_environment demo;
    const headless_result r = run(demo, "TWINCHIP01");
    ASSERT_EQ(r.outcome, headless_outcome::updated) << r.code << " " << r.meaning << "\n" << log.text();
    EXPECT_EQ(r.warning, update_warning::none);
    // It ran the update through: the versions say nothing because nothing changed.
    EXPECT_EQ(secondary(demo).applies(), 1);
    EXPECT_EQ(secondary(demo).version.major, secondary(demo).version_after_update.major);
  }
}

// The mid-transfer faults strike where their descriptions say, on the long framing's 1,019-byte
// chunks and the block families' 58-byte ones alike.
TEST_F(demo_families, MidTransferFaultsStrikeAtChunkForty) {
  for (const char* product : {"ZR1", "TRAILTALK14", "CRUISER24", "SUMMIT35"}) {
    SCOPED_TRACE(product);
    {
      demo::demo_environment demo;
      run(demo, product, "disconnect");
      EXPECT_EQ(demo.headset().chunks_received(), 41);  // 40 taken, the cable pulled at the next
    }
    {
      demo::demo_environment demo;
      run(demo, product, "chunk-refused");
      EXPECT_EQ(demo.headset().chunks_received(), 41);  // chunks 0 .. 40, the last one refused
    }
    {
      demo::demo_environment demo;
      run(demo, product, "silence");
      // 40 commands answered; the flow gives up at the first one left unanswered.
      EXPECT_EQ(demo.headset().command_log().size(), 41u);
      EXPECT_GT(demo.headset().chunks_received(), 0);
      EXPECT_LT(demo.headset().chunks_received(), 40);
    }
  }
}

// The readouts find what each member's table reads: hd_27's long address, hd_38's and hd_39's
// companion beside the headset, and both modules of a two-chip headset.
TEST_F(demo_families, IdentityShowsWhatEachMemberReads) {
  struct identity_case {
    const char* product;
    const char* address;
  };
  const identity_case cases[] = {
      {"CRUISER26", "001A7DDA7113"},
      {"CRUISER27", "001A7DDA7113001A7DDA7114"},
      {"SUMMIT35", "001A7DDA7113"},
      {"SUMMIT38", "001A7DDA7113001A7DDA7201"},
      {"SUMMITCAM39", "001A7DDA7113001A7DDA7201"},
      {"SUMMITCAM40", "001A7DDA7113"},
      // The two-chip headsets read the primary's address, then the secondary's.
      {"TWINCHIP01", "001A7D104201/001A7D204202"},
      {"PWXONE19", "001A7D104503/001A7D204504"},
      {"REPORTMESH07", "001A7DDA7113"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.product);
    demo::demo_environment demo;
    headless_options o;
    o.check_only = true;
    device_identity identity;
    const headless_result r = run(demo, k.product, {}, o, &identity);
    EXPECT_EQ(r.outcome, headless_outcome::update_available) << r.code << " " << r.meaning << "\n" << log.text();
    EXPECT_EQ(identity.bt_address, k.address);
  }
}

// Every device fault on every demo product ends as the demo says it must, and leaves the
// headset updated exactly when the flow reports success.
TEST_F(demo_families, EveryOfferedDeviceFaultEndsWithTheResultTheDemoNames) {
  const char* faults[] = {
      "busy",         "silence",       "disconnect",  "chunk-refused",     "image-refused",
      "apply-failed", "never-returns", "old-version", "corrupt-container", "other-product-container"};
  for (const std::string& name : demo::demo_product_names()) {
    for (const char* f : faults) {
      const demo::fault_info* fault = demo::find_fault(f);
      ASSERT_NE(fault, nullptr);
      if (!demo::fault_offered(*fault, name)) continue;
      SCOPED_TRACE(name + ", " + f);
      log.clear();
      demo::demo_environment demo;
      const headless_result r = run(demo, name, f);
      EXPECT_EQ(r.outcome, demo::expected_outcome_for(*fault, name)) << r.code << " " << r.meaning << "\n"
                                                                     << log.text();
      EXPECT_EQ(r.code, demo::expected_code_for(*fault, name));
      EXPECT_EQ(demo.headset_updated(), r.outcome == headless_outcome::updated);
      EXPECT_EQ(demo.bus().open_handles(), 0);
    }
  }
}

// A fault the family's headset cannot have is refused when the demo starts, and listed as not
// offered; the classic family reports no update result.
TEST_F(demo_families, FaultTheFamilyCannotHaveIsRefused) {
  const demo::fault_info* fault = demo::find_fault("apply-failed");
  ASSERT_NE(fault, nullptr);
  EXPECT_FALSE(demo::fault_offered(*fault, "TRAILTALK16"));
  EXPECT_TRUE(demo::fault_offered(*fault, "ZR1"));
  // hd_01 reads no apply result; hd_19, its sibling, does.
  EXPECT_FALSE(demo::fault_offered(*fault, "TWINCHIP01"));
  EXPECT_TRUE(demo::fault_offered(*fault, "PWXONE19"));
  demo::demo_environment demo;
  demo::demo_config config;
  config.speed = 0;
  config.product = "trailtalk16";
  config.fault = "apply-failed";
  std::string error;
  EXPECT_FALSE(demo.start(config, error));
  EXPECT_EQ(error, "the fault apply-failed cannot happen on a headset of the classic two-image family (TRAILTALK16)");
}

TEST_F(demo_families, ProductNamesAreFoundInAnyCaseAndUnknownOnesListTheRest) {
  EXPECT_EQ(demo::find_demo_product("summitcam39"), "SUMMITCAM39");
  EXPECT_EQ(demo::find_demo_product("zr4v2"), "ZR4V2");
  EXPECT_EQ(demo::find_demo_product("SUMMIT"), "");
  demo::demo_environment demo;
  demo::demo_config config;
  config.product = "nope";
  config.speed = 0;
  std::string error;
  EXPECT_FALSE(demo.start(config, error));
  EXPECT_NE(error.find("(demo products: ZR1, ZR2, ZR4, ZRR, ZR1V2, ZR2V2, ZR4V2, TRAILTALK14, "), std::string::npos)
      << error;
}

// The detection limit on the demo's clock: at least 2 s of real time (or the limit itself, when
// shorter) however fast the clock runs; a slower clock keeps the limit as it is.
TEST(DemoDetectionLimit, KeepsAFloorOfRealTimeAtHighSpeeds) {
  struct row {
    std::int64_t limit_ms;
    double speed;
    std::int64_t clock_ms;
  };
  const row rows[] = {
      {10'000, 1, 10'000},       {10'000, 0.5, 10'000},  {10'000, 5, 10'000},  {10'000, 50, 100'000},
      {10'000, 1000, 2'000'000}, {120'000, 50, 120'000}, {500, 1000, 500'000}, {86'400'000, 1000, 86'400'000},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.limit_ms) + " ms at speed " + std::to_string(r.speed));
    EXPECT_EQ(demo::detection_limit_ms(r.limit_ms, r.speed), r.clock_ms);
  }
}

}  // namespace
}  // namespace zr
