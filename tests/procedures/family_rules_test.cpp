// SPDX-License-Identifier: GPL-3.0-or-later
// The rules the classic and ZR procedures share or set apart by product: the container checks
// of every member, and each list of product IDs that changes a step.
#include <gtest/gtest.h>

#include <optional>

#include <cstdio>
#include <iterator>

#include "device/result_codes.hpp"
#include "families/classic/classic_update.hpp"
#include "families/classic/model/classic_headset.hpp"
#include "families/zr/model/zr_headset.hpp"
#include "families/zr/zr_update.hpp"
#include "support/fixture.hpp"
#include "support/recording_hid.hpp"

namespace zr::testing {
namespace {

enum class model { classic, zr };

struct member {
  const char* name;
  update_fn update;
  std::uint16_t pid;
  model kind;
};

const member kMembers[] = {
    {"Hd14", update_firmware_hd14, 0x5100, model::classic}, {"Hd16", update_firmware_hd16, 0x5700, model::classic},
    {"Hd17", update_firmware_hd17, 0x5530, model::classic}, {"Hd18", update_firmware_hd18, 0x5520, model::classic},
    {"Hd03", update_firmware_hd03, 0x5410, model::zr},      {"Hd15", update_firmware_hd15, 0x6000, model::zr},
};

class family_rules : public procedure_test {
 protected:
  std::shared_ptr<emu::long_framing_headset> headset(model kind, std::uint16_t pid) {
    std::shared_ptr<emu::long_framing_headset> h;
    if (kind == model::classic) {
      h = plug<emu::classic_headset>(pid);
    } else {
      auto zr = plug<emu::zr_headset>(pid);
      zr->needs_download_mode = is_builtin_zr_product(pid);
      h = zr;
    }
    h->restart_ms = 1'000;
    return h;
  }
  std::vector<std::uint8_t> bt = pattern(2100, 3);
  std::vector<std::uint8_t> prompts = pattern(1500, 4);
};

class member_containers : public family_rules, public ::testing::WithParamInterface<member> {};

// A container made for another product is refused before the headset is opened, and so are
// one whose 32-bit product field matches only in its low 16 bits and one made for product 0.
TEST_P(member_containers, ContainerForAnotherProductIsRefusedBeforeTheHeadsetIsOpened) {
  const member& m = GetParam();
  auto h = headset(m.kind, m.pid);
  for (std::uint32_t other : {m.pid == 0x5410 ? 0x5412u : 0x5410u, 0x10000u | m.pid, 0u}) {
    SCOPED_TRACE(other);
    auto container = two_image_container(other, bt, prompts);
    auto source = memory_source(container);
    EXPECT_EQ(m.update(m.pid, &source), kErrProductMismatch);
  }
  EXPECT_EQ(h->commands_received(), 0);
  EXPECT_TRUE(prompt_log().empty());
}

TEST_P(member_containers, VersionOneContainerIsWrittenWhateverItsProduct) {
  const member& m = GetParam();
  auto h = headset(m.kind, m.pid);
  auto container = two_image_container(0x7777, bt, prompts, /*with_magic=*/false);
  auto source = memory_source(container);
  EXPECT_EQ(m.update(m.pid, &source), kOk);
  EXPECT_EQ(h->images().at(0), bt);
  EXPECT_EQ(h->images().at(1), prompts);
  EXPECT_EQ(bus.open_handles(), 0);
}

// Fewer blocks than the two the family sends would download zero-filled or unchecked
// entries: no block passes the check from a file, one block from anywhere.
TEST_P(member_containers, ContainerWithFewerThanTwoBlocksIsInvalid) {
  const member& m = GetParam();
  auto h = headset(m.kind, m.pid);
  for (std::size_t blocks : {0u, 1u}) {
    SCOPED_TRACE(blocks);
    container_spec spec;
    spec.product_id = m.pid;
    for (std::size_t i = 0; i < blocks; ++i) spec.blocks.push_back(block_spec{bt, {}, {}});
    auto container = build_container(spec);
    ASSERT_FALSE(container.empty());
    const std::string path = ::testing::TempDir() + m.name + "_short_container.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(container.data(), 1, container.size(), f);
    std::fclose(f);
    firmware_source file;
    file.file_path = path.c_str();
    auto memory = memory_source(container);
    EXPECT_EQ(m.update(m.pid, &file), kErrInvalidFirmware);
    EXPECT_EQ(m.update(m.pid, &memory), kErrInvalidFirmware);
    std::remove(path.c_str());
  }
  EXPECT_EQ(h->commands_received(), 0);
}

INSTANTIATE_TEST_SUITE_P(Members, member_containers, ::testing::ValuesIn(kMembers),
                         [](const auto& info) { return std::string(info.param.name); });

// Every list of product IDs that changes a step, entry by entry, with a neighbour outside it.
constexpr std::optional<prompt_button> kNoPrompt;
constexpr std::optional<prompt_button> kMinus{prompt_button::minus};
constexpr std::uint8_t kModeSwitch = 0x0E, kButtonQuery = 0x0D;

struct listed_product {
  const char* list;
  update_fn update;
  model kind;
  std::uint16_t pid;
  bool button_check;                    // classic: the 0x0D query before the apply
  std::optional<prompt_button> prompt;  // classic: the prompt's button, or kNoPrompt
  std::uint8_t first_command;           // byte 1 of the first command the headset sees
};

std::vector<listed_product> listed_products() {
  std::vector<listed_product> rows;
  for (std::uint16_t pid : {0x3050, 0x3070, 0x3080, 0x4050, 0x5424, 0x5426, 0x5428, 0x5430, 0x5432, 0x5534, 0x5564,
                            0x5570, 0x5720, 0x6310, 0x6320, 0x6330})
    rows.push_back({"hd_18 without button", update_firmware_hd18, model::classic, pid, false, kNoPrompt, 0x05});
  for (std::uint16_t pid : {0x3060, 0x5425, 0x5534 + 1, 0x6340})
    rows.push_back({"hd_18 with button", update_firmware_hd18, model::classic, pid, true, kNoPrompt, 0x05});
  rows.push_back({"hd_18 prompted", update_firmware_hd18, model::classic, 0x5520, true, kMinus, 0x05});
  for (std::uint16_t pid : {0x5534, 0x5538})
    rows.push_back({"hd_17 without button", update_firmware_hd17, model::classic, pid, false, kNoPrompt, 0x05});
  for (std::uint16_t pid : {0x5535, 0x5520, 0x5424})
    rows.push_back({"hd_17 with button", update_firmware_hd17, model::classic, pid, true, prompt_button::phone, 0x05});
  for (std::uint16_t pid : {0x5610, 0x5611, 0x5612, 0x5620, 0x5621, 0x6210})
    rows.push_back({"hd_16 prompted", update_firmware_hd16, model::classic, pid, true, kMinus, 0x05});
  for (std::uint16_t pid : {0x5613, 0x5520, 0x5534, 0x6211})
    rows.push_back({"hd_16 unprompted", update_firmware_hd16, model::classic, pid, true, kNoPrompt, 0x05});
  for (std::uint16_t pid : {0x5520, 0x5534, 0x5610})
    rows.push_back({"hd_14", update_firmware_hd14, model::classic, pid, true, kNoPrompt, 0x05});
  for (std::uint16_t pid : {0x5410, 0x5412, 0x5414, 0x5418})
    rows.push_back({"hd_03 download mode", update_firmware_hd03, model::zr, pid, false, kNoPrompt, kModeSwitch});
  for (std::uint16_t pid : {0x5411, 0x5416, 0x5420, 0x3350})
    rows.push_back({"hd_03 button query", update_firmware_hd03, model::zr, pid, false, kNoPrompt, kButtonQuery});
  return rows;
}

TEST_F(family_rules, ProductListsDecideTheButtonCheckThePromptAndTheModeSwitch) {
  for (const listed_product& row : listed_products()) {
    SCOPED_TRACE(std::string(row.list) + " " + std::to_string(row.pid));
    auto h = headset(row.kind, row.pid);
    testing_support::recording_hid wire(bus);
    scoped_hid_backend wire_guard{wire};
    auto container = two_image_container(row.pid, bt, prompts);
    auto source = memory_source(container);

    ASSERT_EQ(row.update(row.pid, &source), kOk);

    ASSERT_FALSE(wire.writes.empty());
    EXPECT_EQ(wire.writes.front().at(1), row.first_command);
    if (row.kind == model::classic) {
      EXPECT_EQ(h->button_queries(), row.button_check ? 1 : 0);
      std::vector<prompt_record> shown;
      for (const prompt_record& m : prompt_log())
        if (m.shown) shown.push_back(m);
      if (row.prompt == kNoPrompt) {
        EXPECT_TRUE(shown.empty());
      } else {
        ASSERT_EQ(shown.size(), 2u);  // before the button check and again after the restart
        for (const prompt_record& m : shown) EXPECT_EQ(m.button, *row.prompt);
      }
    }
    prompt_log();
    bus.unplug(h.get());
  }
}

// The scan skips each companion product alone, and no neighbour of one.
TEST_F(family_rules, ScanSkipsExactlyTheSevenCompanionProducts) {
  const std::uint16_t companions[] = {0x3120, 0x3220, 0x4210, 0x3160, 0x6501, 0x6511, 0x33F0};
  for (std::uint16_t pid : companions) {
    SCOPED_TRACE(pid);
    auto companion = plug<emu::classic_headset>(pid);
    EXPECT_EQ(find_any_product(), 0);
    EXPECT_TRUE(is_companion_product(pid));
    for (std::uint16_t neighbour : {static_cast<std::uint16_t>(pid - 1), static_cast<std::uint16_t>(pid + 1)}) {
      auto other = plug<emu::classic_headset>(neighbour);
      EXPECT_EQ(find_any_product(), neighbour);
      EXPECT_FALSE(is_companion_product(neighbour));
      bus.unplug(other.get());
    }
    bus.unplug(companion.get());
  }
  EXPECT_EQ(std::size(companions), std::size(kCompanionProductIds));
}

}  // namespace
}  // namespace zr::testing
