// The handler tables after registration: which keys may fill the updater's slots, and that the
// shared readers are the ones the tables share. Slots a family's module has not provided yet
// are null; what is filled must be in its place.
#include <gmock/gmock.h>

#include <set>
#include <string>

#include "catalogue/catalogue.hpp"
#include "catalogue/registry.hpp"
#include "procedures/transfers.hpp"

namespace zr {
namespace {

std::set<int> orders(std::initializer_list<std::pair<int, int>> ranges) {
  std::set<int> out;
  for (auto [first, last] : ranges)
    for (int o = first; o <= last; ++o) out.insert(o);
  return out;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogue_testing::reset();
    register_handlers();
  }
  void TearDown() override { catalogue_testing::reset(); }
};

TEST_F(RegistryTest, UpdaterSlotsOnlyInTheTablesThatHaveThem) {
  struct slot_rule {
    const char* slot;
    text_reader_fn device_handler::*member;
    std::set<int> allowed;
  };
  const slot_rule rules[] = {
      {"read_model_name", &device_handler::read_model_name, orders({{1, 1}, {25, 25}, {35, 40}})},
      {"read_bt_version", &device_handler::read_bt_version, orders({{20, 32}, {41, 41}})},
      {"read_module_version", &device_handler::read_module_version, orders({{20, 21}, {28, 32}, {41, 41}})},
  };
  for (const slot_rule& rule : rules) {
    for (int order = 1; order <= kHandlerKeyCount; ++order) {
      if (rule.allowed.count(order)) continue;
      EXPECT_EQ(handler_for_key(handler_key(order))->*rule.member, nullptr) << rule.slot << " of " << handler_key(order);
    }
  }
  for (const char* key : {"hd_42", "hd_43"}) EXPECT_EQ(handler_for_key(key)->update_firmware, nullptr) << key;
}

TEST_F(RegistryTest, SharedReadersServeTheirTables) {
  const std::set<int> single_module = orders({{3, 3}, {14, 16}, {18, 18}, {22, 27}, {41, 41}});
  // Every table except the dual-module ones (hd_01, hd_19), hd_27's 24-digit reader and the
  // block-versioned families' own readers.
  const std::set<int> shared_address = orders({{2, 18}, {20, 26}, {28, 34}, {41, 43}});
  for (int order = 1; order <= kHandlerKeyCount; ++order) {
    SCOPED_TRACE(std::string(handler_key(order)));
    const device_handler* t = handler_for_key(handler_key(order));
    if (t->read_bt_version) {
      EXPECT_EQ(t->read_bt_version, &read_bt_version);
    }
    if (single_module.count(order) && t->read_version) {
      EXPECT_EQ(t->read_version, &read_bt_version);
    }
    if (!t->read_bt_address) continue;
    if (shared_address.count(order)) {
      EXPECT_EQ(t->read_bt_address, &read_bt_address);
    } else {
      EXPECT_NE(t->read_bt_address, &read_bt_address);
    }
  }
}

TEST_F(RegistryTest, RegistrationLoadsTheProductsFileLast) {
  // The registration used up the one load, so later content is ignored.
  catalogue_testing::load_products_bytes(
      R"({"products": [{"productId": 12345, "deviceName": "A", "handler": "hd_05"}]})");
  EXPECT_EQ(find_product(0x3039), nullptr);
}

}  // namespace
}  // namespace zr
