// SPDX-License-Identifier: GPL-3.0-or-later
// The handler tables after registration: what each key puts in the slots the updater calls.
#include <gmock/gmock.h>

#include <iterator>
#include <map>
#include <set>

#include "catalogue/catalogue.hpp"
#include "catalogue/registry.hpp"
#include "families/block/block_update.hpp"
#include "families/classic/classic_update.hpp"
#include "families/dual_module/dual_module_update.hpp"
#include "families/mesh_companion/mesh_companion_update.hpp"
#include "families/mesh_long/mesh_long_update.hpp"
#include "families/mesh_report/mesh_report_update.hpp"
#include "families/readout/text_version.hpp"
#include "families/vp_compare/vp_compare_update.hpp"
#include "families/zr/zr_update.hpp"
#include "families/zr_v2/zr_v2_update.hpp"
#include "procedures/transfers.hpp"

namespace zr {
namespace {

// The catalogue tests compare only the addresses of handler tables, while these read the slots, so
// the handlers have to be registered first. Registering also uses up the one load of the products
// file, and the reset has to come before it so that each test registers from the same state.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogue_testing::reset();
    register_handlers();
  }
  // Undoes the load made by the registration, which would otherwise make a later test's own
  // content be ignored.
  void TearDown() override { catalogue_testing::reset(); }
};

// Slots 0-4 and 6 of every key, exactly: every key has its procedure but hd_42/hd_43, which
// only read their headset.
struct key_slots {
  // The members follow the order in which the rows below are written, and the four readers after
  // the model share one type. Two of them swapped in a row would still compile and show up only as
  // a failed comparison.
  const char* key;
  text_reader_fn model, version, bt_version, module_version, address;
  update_fn update;
};

// Short names for two shared readers that keep the rows readable. A row that spells out another
// reader in their place marks a key that reads that value in its own way.
constexpr text_reader_fn kBtv = read_bt_version;
constexpr text_reader_fn kAddr = read_bt_address;

// One row for each key, with null where the table must leave the slot empty. The same reader may
// fill two slots, as in hd_22, where the version and the Bluetooth version come from one function.
// In hd_20 they differ, because the version slot has a reader of its own there. hd_42 and hd_43
// have equal rows since they lead to the same table, and both have null as their update.
const key_slots kKeySlots[] = {
    {"hd_01", read_model_name_hd01, read_version_hd01, nullptr, nullptr, read_bt_address_hd01, update_firmware_hd01},
    {"hd_02", nullptr, read_version_hd02, nullptr, nullptr, kAddr, update_firmware_hd02},
    {"hd_03", nullptr, kBtv, nullptr, nullptr, kAddr, update_firmware_hd03},
    {"hd_04", nullptr, read_version_voice_trigger, nullptr, nullptr, kAddr, update_firmware_voice_trigger},
    {"hd_05", nullptr, read_version_voice_trigger, nullptr, nullptr, kAddr, update_firmware_voice_trigger},
    {"hd_06", nullptr, read_version_voice_trigger, nullptr, nullptr, kAddr, update_firmware_voice_trigger},
    {"hd_07", nullptr, read_version_mesh_report, nullptr, nullptr, kAddr, update_firmware_mesh_report},
    {"hd_08", nullptr, read_version_mesh_report, nullptr, nullptr, kAddr, update_firmware_mesh_report},
    {"hd_09", nullptr, read_version_mesh_report, nullptr, nullptr, kAddr, update_firmware_mesh_report},
    {"hd_10", nullptr, read_version_mesh_report, nullptr, nullptr, kAddr, update_firmware_mesh_report},
    {"hd_11", nullptr, read_version_mesh_report, nullptr, nullptr, kAddr, update_firmware_mesh_report},
    {"hd_12", nullptr, read_version_mesh_report, nullptr, nullptr, kAddr, update_firmware_mesh_report},
    {"hd_13", nullptr, read_version_mesh_report, nullptr, nullptr, kAddr, update_firmware_mesh_report},
    {"hd_14", nullptr, kBtv, nullptr, nullptr, kAddr, update_firmware_hd14},
    {"hd_15", nullptr, kBtv, nullptr, nullptr, kAddr, update_firmware_hd15},
    {"hd_16", nullptr, kBtv, nullptr, nullptr, kAddr, update_firmware_hd16},
    {"hd_17", nullptr, read_version_hd17, nullptr, nullptr, kAddr, update_firmware_hd17},
    {"hd_18", nullptr, kBtv, nullptr, nullptr, kAddr, update_firmware_hd18},
    {"hd_19", nullptr, read_version_hd19, nullptr, nullptr, read_bt_address_hd19, update_firmware_hd19},
    {"hd_20", nullptr, read_mesh_mode_version, kBtv, read_mesh_version, kAddr, update_firmware_v2},
    {"hd_21", nullptr, read_mesh_mode_version, kBtv, read_mesh_version, kAddr, update_firmware_v2},
    {"hd_22", nullptr, kBtv, kBtv, nullptr, kAddr, update_firmware_v2},
    {"hd_23", nullptr, kBtv, kBtv, nullptr, kAddr, update_firmware_v2},
    {"hd_24", nullptr, kBtv, kBtv, nullptr, kAddr, update_firmware_v2},
    {"hd_25", read_model_name_hd25, kBtv, kBtv, nullptr, kAddr, update_firmware_v2},
    {"hd_26", nullptr, kBtv, kBtv, nullptr, kAddr, update_firmware_v2},
    {"hd_27", nullptr, kBtv, kBtv, nullptr, read_long_bt_address, update_firmware_v2},
    {"hd_28", nullptr, read_version_mesh_report, kBtv, read_module_version_mesh_companion, kAddr,
     update_firmware_mesh_companion},
    {"hd_29", nullptr, read_version_mesh_report, kBtv, read_module_version_mesh_companion, kAddr,
     update_firmware_mesh_companion},
    {"hd_30", nullptr, read_version_mesh_report, kBtv, read_module_version_mesh_companion, kAddr,
     update_firmware_mesh_companion},
    {"hd_31", nullptr, read_version_mesh_report, kBtv, read_module_version_mesh_companion, kAddr,
     update_firmware_mesh_companion},
    {"hd_32", nullptr, read_version_mesh_report, kBtv, read_module_version_mesh_companion, kAddr,
     update_firmware_mesh_companion},
    {"hd_33", nullptr, read_version_voice_trigger, nullptr, nullptr, kAddr, update_firmware_voice_trigger},
    // hd_34 reads the headset alone, with the shared reader.
    {"hd_34", nullptr, kBtv, nullptr, nullptr, kAddr, update_firmware_voice_trigger},
    {"hd_35", read_model_name_block, read_version_block, nullptr, nullptr, read_bt_address_block, update_firmware_hd35},
    {"hd_36", read_model_name_block, read_version_block, nullptr, nullptr, read_bt_address_block, update_firmware_hd36},
    {"hd_37", read_model_name_block, read_version_camera, nullptr, nullptr, read_bt_address_block,
     update_firmware_hd37},
    {"hd_38", read_model_name_block, read_version_hd38, nullptr, nullptr, read_bt_address_companion,
     update_firmware_hd38},
    {"hd_39", read_model_name_block, read_version_camera, nullptr, nullptr, read_bt_address_companion,
     update_firmware_hd39},
    {"hd_40", read_model_name_block, read_version_camera, nullptr, nullptr, read_bt_address_block,
     update_firmware_hd40},
    {"hd_41", nullptr, kBtv, kBtv, read_mesh_version, kAddr, update_firmware_vp},
    {"hd_42", nullptr, read_text_version, nullptr, nullptr, kAddr, nullptr},
    {"hd_43", nullptr, read_text_version, nullptr, nullptr, kAddr, nullptr},
};

// Looks up each row's table by key and compares the function pointers one by one. A null in the
// row is compared as well, so a slot filled by mistake fails the test just like a wrong function.
TEST_F(RegistryTest, EveryKeyFillsTheUpdaterSlotsWithItsFamilysOperations) {
  // Stops the test if a row is missing or added, as the loop itself would not notice a key that
  // has no row.
  ASSERT_EQ(std::size(kKeySlots), 43u);
  for (const key_slots& row : kKeySlots) {
    SCOPED_TRACE(row.key);
    const device_handler* t = handler_for_key(row.key);
    // Ends the test on an unknown key, since the comparisons below read through the pointer.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->read_model_name, row.model);
    // Slots holding the same function type can be mixed up in the registration without a complaint
    // from the compiler, so each one is compared on its own.
    EXPECT_EQ(t->read_version, row.version);
    EXPECT_EQ(t->read_bt_version, row.bt_version);
    EXPECT_EQ(t->read_module_version, row.module_version);
    EXPECT_EQ(t->read_bt_address, row.address);
    EXPECT_EQ(t->update_firmware, row.update);
  }
  // 43 keys, 42 tables: only hd_42 and hd_43 share one.
  std::set<const device_handler*> tables;
  // The set keeps each address once, so 43 lookups that leave 42 entries mean that exactly one
  // table was found twice. The check after it says which two keys share that table.
  for (const key_slots& row : kKeySlots) tables.insert(handler_for_key(row.key));
  EXPECT_EQ(tables.size(), 42u);
  EXPECT_EQ(handler_for_key("hd_42"), handler_for_key("hd_43"));
}

// The entry offered here is valid and would load after a reset, so its absence shows that
// registering the handlers has already made the one load.
TEST_F(RegistryTest, RegistrationLoadsTheProductsFileLast) {
  // The registration used up the one load, so later content is ignored.
  catalogue_testing::load_products_bytes(
      R"({"products": [{"productId": 12345, "deviceName": "A", "handler": "hd_05"}]})");
  // 0x3039 is the 12345 of the content above.
  EXPECT_EQ(find_product(0x3039), nullptr);
}

// The descriptors are the registry: every key stands in exactly one family, and a family's
// name is its folder's, so the demo, the sweep and the testbed can find it by name.
TEST_F(RegistryTest, EveryKeyStandsInExactlyOneFamily) {
  std::map<std::string_view, int> seen;
  std::set<std::string_view> names;
  for (const family* f : all_families()) {
    EXPECT_TRUE(names.insert(f->name).second) << f->name;
    EXPECT_FALSE(f->members.empty()) << f->name;
    for (const family_member& m : f->members) {
      ++seen[m.key];
      EXPECT_EQ(family_of_key(m.key), f) << m.key;
      EXPECT_EQ(member_for_key(m.key), &m) << m.key;
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kHandlerKeyCount));
  for (int order = 1; order <= kHandlerKeyCount; ++order) {
    SCOPED_TRACE(order);
    EXPECT_EQ(seen[handler_key(order)], 1);
  }
  EXPECT_EQ(handler_key(0), "");
  EXPECT_EQ(handler_key(kHandlerKeyCount + 1), "");
  EXPECT_EQ(family_of_key(" HD_07\t"), family_of_key("hd_07"));
  EXPECT_EQ(family_of_key("hd_44"), nullptr);
}

// A key without an update procedure asks nothing of a container, whatever its descriptor says.
TEST_F(RegistryTest, ContainerNeedsFollowTheKeysProcedure) {
  for (int order = 1; order <= kHandlerKeyCount; ++order) {
    const std::string_view key = handler_key(order);
    SCOPED_TRACE(key);
    EXPECT_EQ(container_needs_for_key(key).has_procedure, handler_for_key(key)->update_firmware != nullptr);
  }
  EXPECT_FALSE(container_needs_for_key("hd_99").has_procedure);
}

}  // namespace
}  // namespace zr
