#include "catalogue/registry.hpp"

#include <array>
#include <cstddef>

#include "catalogue/catalogue.hpp"
#include "procedures/block_update.hpp"
#include "procedures/classic_update.hpp"
#include "procedures/transfers.hpp"
#include "procedures/zr_update.hpp"
#include "procedures/zr_v2_update.hpp"

namespace zr {

namespace registry_detail {
device_handler tables[kHandlerTableCount];
}  // namespace registry_detail

namespace {

constexpr std::array<std::string_view, kHandlerKeyCount> kKeys = {
    "hd_01", "hd_02", "hd_03", "hd_04", "hd_05", "hd_06", "hd_07", "hd_08", "hd_09", "hd_10", "hd_11",
    "hd_12", "hd_13", "hd_14", "hd_15", "hd_16", "hd_17", "hd_18", "hd_19", "hd_20", "hd_21", "hd_22",
    "hd_23", "hd_24", "hd_25", "hd_26", "hd_27", "hd_28", "hd_29", "hd_30", "hd_31", "hd_32", "hd_33",
    "hd_34", "hd_35", "hd_36", "hd_37", "hd_38", "hd_39", "hd_40", "hd_41", "hd_42", "hd_43"};

constexpr int table_index(int order) { return order == 43 ? 41 : order - 1; }

device_handler& table(int order) { return registry_detail::tables[table_index(order)]; }

// Each table below names, in slot order, the operations its family supports. The slots the
// updater never calls (the families' test operations) are left unsupported. A commented line
// marks an operation its family's module provides: filling that slot is this one line with the
// module's function (and the module's header included above).
// Slot 4's read_bt_address and slot 2's read_bt_version are the shared readers over commands
// 0x02 and 0x01.

// Dual-module family.
constexpr device_handler hd_01() {
  return {
      // .read_model_name = read_model_name_hd01,
      // .read_version = read_version_hd01,
      // .read_bt_address = read_bt_address_hd01,
      // .update_firmware = update_firmware_hd01,
  };
}

// Mesh and voice-trigger families: mesh module 0x3120 over the long framing (hd_02, hd_04 ..
// hd_06, hd_33, hd_34) or 0x3220 over the report framing (hd_07 .. hd_13). Every member reads
// its address with the shared reader; hd_04 .. hd_06 and hd_33 share one version reader, and
// hd_07 .. hd_13 share theirs with the mesh-companion family.
constexpr device_handler hd_02() {
  return {
      // .read_version = read_version_hd02,
      // .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_hd02,
  };
}
constexpr device_handler hd_04() {
  return {
      // .read_version = read_version_hd04,
      // .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_hd04,
  };
}
constexpr device_handler hd_05() {
  return {
      // .read_version = read_version_hd04,
      // .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_hd04,
  };
}
constexpr device_handler hd_06() {
  return {
      // .read_version = read_version_hd04,
      // .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_hd04,
  };
}
constexpr device_handler hd_07() {
  return {
      // .read_version = read_version_hd07,
      // .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_hd07,
  };
}
constexpr device_handler hd_08() {
  return {
      // .read_version = read_version_hd08,
      // .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_hd07,
  };
}
constexpr device_handler hd_09() {
  return {
      // .read_version = read_version_hd09,
      // .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_hd07,
  };
}
constexpr device_handler hd_10() {
  return {
      // .read_version = read_version_hd10,
      // .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_hd07,
  };
}
constexpr device_handler hd_11() {
  return {
      // .read_version = read_version_hd11,
      // .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_hd07,
  };
}
constexpr device_handler hd_12() {
  return {
      // .read_version = read_version_hd12,
      // .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_hd07,
  };
}
constexpr device_handler hd_13() {
  return {
      // .read_version = read_version_hd13,
      // .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_hd07,
  };
}
constexpr device_handler hd_33() {
  return {
      // .read_version = read_version_hd04,
      // .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_hd04,
  };
}
constexpr device_handler hd_34() {
  return {
      // .read_version = read_version_hd34,
      // .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_hd04,
  };
}

// ZR family: hd_03 serves the built-in first-generation products; hd_15 is its variant that
// asks for a held button.
constexpr device_handler hd_03() {
  return {
      .read_version = read_bt_version,
      .read_bt_address = read_bt_address,
      .update_firmware = update_firmware_hd03,
  };
}
constexpr device_handler hd_15() {
  return {
      .read_version = read_bt_version,
      .read_bt_address = read_bt_address,
      .update_firmware = update_firmware_hd15,
  };
}

// Classic two-image family, one member per key.
constexpr device_handler hd_14() {
  return {
      .read_version = read_bt_version,
      .read_bt_address = read_bt_address,
      .update_firmware = update_firmware_hd14,
  };
}
constexpr device_handler hd_16() {
  return {
      .read_version = read_bt_version,
      .read_bt_address = read_bt_address,
      .update_firmware = update_firmware_hd16,
  };
}
constexpr device_handler hd_17() {
  return {
      .read_version = read_version_hd17,
      .read_bt_address = read_bt_address,
      .update_firmware = update_firmware_hd17,
  };
}
constexpr device_handler hd_18() {
  return {
      .read_version = read_bt_version,
      .read_bt_address = read_bt_address,
      .update_firmware = update_firmware_hd18,
  };
}

// PWX-line dual-module family.
constexpr device_handler hd_19() {
  return {
      // .read_version = read_version_hd19,
      // .read_bt_address = read_bt_address_hd19,
      // .update_firmware = update_firmware_hd19,
  };
}

// ZR-V2 family: one procedure for all eight keys; hd_25 serves the built-in second generation.
constexpr device_handler hd_20() {
  return {
      .read_version = read_mesh_mode_version,
      .read_bt_version = read_bt_version,
      .read_module_version = read_mesh_version,
      .read_bt_address = read_bt_address,
      .update_firmware = update_firmware_v2,
  };
}
constexpr device_handler hd_21() {
  return {
      .read_version = read_mesh_mode_version,
      .read_bt_version = read_bt_version,
      .read_module_version = read_mesh_version,
      .read_bt_address = read_bt_address,
      .update_firmware = update_firmware_v2,
  };
}
constexpr device_handler hd_22() {
  return {
      .read_version = read_bt_version,
      .read_bt_version = read_bt_version,
      .read_bt_address = read_bt_address,
      .update_firmware = update_firmware_v2,
  };
}
constexpr device_handler hd_23() {
  return {
      .read_version = read_bt_version,
      .read_bt_version = read_bt_version,
      .read_bt_address = read_bt_address,
      .update_firmware = update_firmware_v2,
  };
}
constexpr device_handler hd_24() {
  return {
      .read_version = read_bt_version,
      .read_bt_version = read_bt_version,
      .read_bt_address = read_bt_address,
      .update_firmware = update_firmware_v2,
  };
}
constexpr device_handler hd_25() {
  return {
      .read_model_name = read_model_name_hd25,
      .read_version = read_bt_version,
      .read_bt_version = read_bt_version,
      .read_bt_address = read_bt_address,
      .update_firmware = update_firmware_v2,
  };
}
constexpr device_handler hd_26() {
  return {
      .read_version = read_bt_version,
      .read_bt_version = read_bt_version,
      .read_bt_address = read_bt_address,
      .update_firmware = update_firmware_v2,
  };
}
constexpr device_handler hd_27() {
  return {
      .read_version = read_bt_version,
      .read_bt_version = read_bt_version,
      .read_bt_address = read_long_bt_address,
      .update_firmware = update_firmware_v2,
  };
}

// Mesh-companion family: one procedure for hd_28 .. hd_32.
constexpr device_handler hd_28() {
  return {
      // .read_version = read_version_report_mesh,
      .read_bt_version = read_bt_version,
      // .read_module_version = read_companion_mesh_version,
      .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_companion,
  };
}
constexpr device_handler hd_29() {
  return {
      // .read_version = read_version_report_mesh,
      .read_bt_version = read_bt_version,
      // .read_module_version = read_companion_mesh_version,
      .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_companion,
  };
}
constexpr device_handler hd_30() {
  return {
      // .read_version = read_version_report_mesh,
      .read_bt_version = read_bt_version,
      // .read_module_version = read_companion_mesh_version,
      .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_companion,
  };
}
constexpr device_handler hd_31() {
  return {
      // .read_version = read_version_report_mesh,
      .read_bt_version = read_bt_version,
      // .read_module_version = read_companion_mesh_version,
      .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_companion,
  };
}
constexpr device_handler hd_32() {
  return {
      // .read_version = read_version_report_mesh,
      .read_bt_version = read_bt_version,
      // .read_module_version = read_companion_mesh_version,
      .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_companion,
  };
}

// Block-versioned families over the report framing, one procedure each.
constexpr device_handler hd_35() {
  return {
      .read_model_name = read_model_name_block,
      .read_version = read_version_block,
      .read_bt_address = read_bt_address_block,
      .update_firmware = update_firmware_hd35,
  };
}
constexpr device_handler hd_36() {
  return {
      .read_model_name = read_model_name_block,
      .read_version = read_version_block,
      .read_bt_address = read_bt_address_block,
      .update_firmware = update_firmware_hd36,
  };
}
constexpr device_handler hd_37() {
  return {
      .read_model_name = read_model_name_block,
      .read_version = read_version_camera,
      .read_bt_address = read_bt_address_block,
      .update_firmware = update_firmware_hd37,
  };
}
constexpr device_handler hd_38() {
  return {
      .read_model_name = read_model_name_block,
      .read_version = read_version_hd38,
      .read_bt_address = read_bt_address_companion,
      .update_firmware = update_firmware_hd38,
  };
}
constexpr device_handler hd_39() {
  return {
      .read_model_name = read_model_name_block,
      .read_version = read_version_camera,
      .read_bt_address = read_bt_address_companion,
      .update_firmware = update_firmware_hd39,
  };
}
constexpr device_handler hd_40() {
  return {
      .read_model_name = read_model_name_block,
      .read_version = read_version_camera,
      .read_bt_address = read_bt_address_block,
      .update_firmware = update_firmware_hd40,
  };
}

// Voice-prompt-comparing family.
constexpr device_handler hd_41() {
  return {
      .read_version = read_bt_version,
      .read_bt_version = read_bt_version,
      // .read_module_version = read_mesh_version,
      .read_bt_address = read_bt_address,
      // .update_firmware = update_firmware_hd41,
  };
}

// Readout-only table shared by hd_42 and hd_43: without an update procedure these products
// cannot be updated.
constexpr device_handler hd_42() {
  return {
      // .read_version = read_text_version,
      .read_bt_address = read_bt_address,
  };
}
static_assert(hd_42().update_firmware == nullptr, "hd_42 and hd_43 have no update procedure");

}  // namespace

const device_handler* handler_for_key(std::string_view key) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (!key.empty() && blank(key.front())) key.remove_prefix(1);
  while (!key.empty() && blank(key.back())) key.remove_suffix(1);
  if (key.size() != kKeys[0].size()) return nullptr;
  char lower[8] = {};
  for (std::size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view folded(lower, key.size());
  for (int order = 1; order <= kHandlerKeyCount; ++order) {
    if (kKeys[order - 1] == folded) return &table(order);
  }
  return nullptr;
}

std::string_view handler_key(int order) {
  if (order < 1 || order > kHandlerKeyCount) return {};
  return kKeys[order - 1];
}

void register_handlers() {
  table(1) = hd_01();
  table(2) = hd_02();
  table(3) = hd_03();
  table(4) = hd_04();
  table(5) = hd_05();
  table(6) = hd_06();
  table(7) = hd_07();
  table(8) = hd_08();
  table(9) = hd_09();
  table(10) = hd_10();
  table(11) = hd_11();
  table(12) = hd_12();
  table(13) = hd_13();
  table(14) = hd_14();
  table(15) = hd_15();
  table(16) = hd_16();
  table(17) = hd_17();
  table(18) = hd_18();
  table(19) = hd_19();
  table(20) = hd_20();
  table(21) = hd_21();
  table(22) = hd_22();
  table(23) = hd_23();
  table(24) = hd_24();
  table(25) = hd_25();
  table(26) = hd_26();
  table(27) = hd_27();
  table(28) = hd_28();
  table(29) = hd_29();
  table(30) = hd_30();
  table(31) = hd_31();
  table(32) = hd_32();
  table(33) = hd_33();
  table(34) = hd_34();
  table(35) = hd_35();
  table(36) = hd_36();
  table(37) = hd_37();
  table(38) = hd_38();
  table(39) = hd_39();
  table(40) = hd_40();
  table(41) = hd_41();
  table(42) = hd_42();  // hd_43 selects the same table
  load_products_file();
}

}  // namespace zr
