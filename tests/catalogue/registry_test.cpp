// The handler tables after registration: what each key puts in the slots the updater calls.
#include <gmock/gmock.h>

#include <iterator>
#include <set>

#include "catalogue/catalogue.hpp"
#include "catalogue/registry.hpp"
#include "procedures/block_update.hpp"
#include "procedures/classic_update.hpp"
#include "procedures/transfers.hpp"
#include "procedures/zr_update.hpp"
#include "procedures/zr_v2_update.hpp"

namespace zr {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogue_testing::reset();
    register_handlers();
  }
  void TearDown() override { catalogue_testing::reset(); }
};

// Slots 0-4 and 6 of every key, exactly. A family whose module is not built yet has its six
// slots empty; building it means filling its row here.
struct key_slots {
  const char* key;
  text_reader_fn model, version, bt_version, module_version, address;
  update_fn update;
};

constexpr text_reader_fn kBtv = read_bt_version;
constexpr text_reader_fn kAddr = read_bt_address;

const key_slots kKeySlots[] = {
    {"hd_01", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // dual-module: not built
    {"hd_02", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // mesh and voice trigger: not built
    {"hd_03", nullptr, kBtv, nullptr, nullptr, kAddr, update_firmware_hd03},
    {"hd_04", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hd_05", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hd_06", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hd_07", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hd_08", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hd_09", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hd_10", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hd_11", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hd_12", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hd_13", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hd_14", nullptr, kBtv, nullptr, nullptr, kAddr, update_firmware_hd14},
    {"hd_15", nullptr, kBtv, nullptr, nullptr, kAddr, update_firmware_hd15},
    {"hd_16", nullptr, kBtv, nullptr, nullptr, kAddr, update_firmware_hd16},
    {"hd_17", nullptr, read_version_hd17, nullptr, nullptr, kAddr, update_firmware_hd17},
    {"hd_18", nullptr, kBtv, nullptr, nullptr, kAddr, update_firmware_hd18},
    {"hd_19", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // PWX line: not built
    {"hd_20", nullptr, read_mesh_mode_version, kBtv, read_mesh_version, kAddr, update_firmware_v2},
    {"hd_21", nullptr, read_mesh_mode_version, kBtv, read_mesh_version, kAddr, update_firmware_v2},
    {"hd_22", nullptr, kBtv, kBtv, nullptr, kAddr, update_firmware_v2},
    {"hd_23", nullptr, kBtv, kBtv, nullptr, kAddr, update_firmware_v2},
    {"hd_24", nullptr, kBtv, kBtv, nullptr, kAddr, update_firmware_v2},
    {"hd_25", read_model_name_hd25, kBtv, kBtv, nullptr, kAddr, update_firmware_v2},
    {"hd_26", nullptr, kBtv, kBtv, nullptr, kAddr, update_firmware_v2},
    {"hd_27", nullptr, kBtv, kBtv, nullptr, read_long_bt_address, update_firmware_v2},
    // Mesh companion: the shared readers only, the family's own not built.
    {"hd_28", nullptr, nullptr, kBtv, nullptr, kAddr, nullptr},
    {"hd_29", nullptr, nullptr, kBtv, nullptr, kAddr, nullptr},
    {"hd_30", nullptr, nullptr, kBtv, nullptr, kAddr, nullptr},
    {"hd_31", nullptr, nullptr, kBtv, nullptr, kAddr, nullptr},
    {"hd_32", nullptr, nullptr, kBtv, nullptr, kAddr, nullptr},
    {"hd_33", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hd_34", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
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
    // Voice-prompt comparing: the module reader and the procedure not built.
    {"hd_41", nullptr, kBtv, kBtv, nullptr, kAddr, nullptr},
    {"hd_42", nullptr, nullptr, nullptr, nullptr, kAddr, nullptr},
    {"hd_43", nullptr, nullptr, nullptr, nullptr, kAddr, nullptr},
};

TEST_F(RegistryTest, EveryKeyFillsTheUpdaterSlotsWithItsFamilysOperations) {
  ASSERT_EQ(std::size(kKeySlots), 43u);
  for (const key_slots& row : kKeySlots) {
    SCOPED_TRACE(row.key);
    const device_handler* t = handler_for_key(row.key);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->read_model_name, row.model);
    EXPECT_EQ(t->read_version, row.version);
    EXPECT_EQ(t->read_bt_version, row.bt_version);
    EXPECT_EQ(t->read_module_version, row.module_version);
    EXPECT_EQ(t->read_bt_address, row.address);
    EXPECT_EQ(t->update_firmware, row.update);
  }
  // 43 keys, 42 tables: only hd_42 and hd_43 share one.
  std::set<const device_handler*> tables;
  for (const key_slots& row : kKeySlots) tables.insert(handler_for_key(row.key));
  EXPECT_EQ(tables.size(), 42u);
  EXPECT_EQ(handler_for_key("hd_42"), handler_for_key("hd_43"));
}

TEST_F(RegistryTest, RegistrationLoadsTheProductsFileLast) {
  // The registration used up the one load, so later content is ignored.
  catalogue_testing::load_products_bytes(
      R"({"products": [{"productId": 12345, "deviceName": "A", "handler": "hd_05"}]})");
  EXPECT_EQ(find_product(0x3039), nullptr);
}

}  // namespace
}  // namespace zr
