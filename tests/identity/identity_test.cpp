// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a headset's name, model, versions and address, and the wait for the new version.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/identity.hpp"
#include "catalogue/registry.hpp"
#include "emulator/scripted_device.hpp"
#include "families/zr/model/zr_headset.hpp"
#include "support/fixture.hpp"

namespace zr::testing {
namespace {

using emu::zr_headset;

// Slots of a fake table: each records its call and answers from the test's script.
struct fake_state {
  // Every fake slot appends here through answer(), so tests can compare the exact order of calls.
  // fake_version also counts the 1s in it to choose its next text, so clearing it restarts that
  // sequence.
  std::vector<int> calls;  // slot numbers in call order
  int model_result = 0;
  std::string model_text, version, bt_version, address, module;
  std::vector<std::string> versions;  // answers of successive slot 1 calls (the last repeats)
  // Returned by slot 1 next to its text. The two are independent, so a test can pair a failing
  // result with a valid-looking version.
  int version_result = 0;
};
// Global because the slots are plain function pointers with no context argument to carry state.
// SetUp replaces it before each test, so no script or call record leaks into the next one.
fake_state g;

// Records the slot first, then copies the text, cut to the buffer size and terminated. The buffer
// is filled even when the result is negative, which lets tests prove that a failed slot's text is
// not used.
int answer(int slot, int result, const std::string& text, char* buf, int size) {
  g.calls.push_back(slot);
  std::snprintf(buf, static_cast<std::size_t>(size), "%s", text.c_str());
  return result;
}
int fake_model(std::uint16_t, char* b, int n) { return answer(0, g.model_result, g.model_text, b, n); }
int fake_version(std::uint16_t, char* b, int n) {
  std::size_t i = 0;
  // Counts the earlier slot 1 calls; answer() records the current one afterwards. With three
  // scripted versions, calls one to three take indexes 0, 1 and 2, and a fourth takes min(3, 2) =
  // 2, the last again.
  for (int c : g.calls) i += c == 1;
  const std::string& v = g.versions.empty() ? g.version : g.versions[std::min(i, g.versions.size() - 1)];
  return answer(1, g.version_result, v, b, n);
}
int fake_bt_version(std::uint16_t, char* b, int n) { return answer(2, 0, g.bt_version, b, n); }
int fake_module(std::uint16_t, char* b, int n) { return answer(3, 0, g.module, b, n); }
int fake_address(std::uint16_t, char* b, int n) { return answer(4, 0, g.address, b, n); }

class identity_test : public procedure_test {
 protected:
  void SetUp() override { g = fake_state{}; }

  device_handler full_table() const {
    device_handler h;
    h.read_model_name = fake_model;
    h.read_version = fake_version;
    h.read_bt_version = fake_bt_version;
    h.read_module_version = fake_module;
    h.read_bt_address = fake_address;
    return h;
  }
};

TEST_F(identity_test, SlotTextIsTrimmedAndEmptyTextsFail) {
  std::string out = "stale";
  // A null slot must still clear the caller's text, hence the stale start value.
  EXPECT_FALSE(read_slot_text(0x5410, nullptr, out));
  EXPECT_EQ(out, "");

  g.version = "  v1.2build5 \t";
  EXPECT_TRUE(read_slot_text(0x5410, fake_version, out));
  EXPECT_EQ(out, "v1.2build5");

  g.version = "   ";
  EXPECT_FALSE(read_slot_text(0x5410, fake_version, out));
  g.version = "v1.2";
  // The buffer now holds a usable "v1.2", so the failure below comes from the negative result
  // alone.
  g.version_result = -6;
  EXPECT_FALSE(read_slot_text(0x5410, fake_version, out));
  EXPECT_EQ(out, "");

  g.version_result = 0;
  // Byte E9 is above 7F, so its UTF-8 form takes two bytes, C3 A9.
  g.version = "Caf\xE9";  // 8-bit device text: read as Latin-1
  EXPECT_TRUE(read_slot_text(0x5410, fake_version, out));
  EXPECT_EQ(out, "Caf\xC3\xA9");
}

TEST_F(identity_test, IdentityReadsSlotsOneTwoFourThree) {
  const device_handler table = full_table();
  const product_record record{0x5555, "Plain", &table, nullptr};
  g.version = "v1.2build5/v0.9";
  g.bt_version = "v1.2build5";
  g.address = " 001A7DDA7113 ";
  g.module = "v0.9";

  device_identity id = read_device_identity_of(0x5555, &record, "");
  EXPECT_EQ(g.calls, (std::vector<int>{1, 2, 4, 3}));
  EXPECT_EQ(id.product_id_text, "0x5555");
  EXPECT_EQ(id.version, "v1.2build5/v0.9");  // no slash cut for this product
  EXPECT_EQ(id.bt_version, "v1.2build5");
  EXPECT_EQ(id.bt_address, "001A7DDA7113");
  EXPECT_EQ(id.module_version, "v0.9");

  // Without this the second read's slots would be appended to the first four and the order check
  // would fail.
  g.calls.clear();
  id = read_device_identity_of(0x5555, &record, "  v2.0 ");
  EXPECT_EQ(g.calls, (std::vector<int>{2, 4, 3}));  // the known version stands for slot 1
  EXPECT_EQ(id.version, "v2.0");
}

// The 0x5000 rows show the name deciding: "pwx" counts in either case and at either end of the
// name, and plain "Ride" keeps the full text. Cutting "v1.2 / v0.9" at the slash leaves "v1.2 ",
// so the expected "v1.2" also needs the trailing space removed.
TEST_F(identity_test, SlashCutForTheTwoModuleProductsAndPwxNames) {
  const device_handler table = full_table();
  struct row {
    std::uint16_t pid;
    const char* name;
    const char* version;
  };
  const row rows[] = {{0x4210, "H7", "v1.2"},       {0x4220, "H7", "v1.2"},    {0x4230, "Any", "v1.2"},
                      {0x5000, "Ride pwx", "v1.2"}, {0x5000, "PWX-2", "v1.2"}, {0x5000, "Ride", "v1.2 / v0.9"}};
  g.version = "v1.2 / v0.9";
  for (const row& r : rows) {
    const product_record record{r.pid, r.name, &table, nullptr};
    EXPECT_EQ(read_device_identity_of(r.pid, &record, "").version, r.version) << r.name;
  }
}

TEST_F(identity_test, IdentityWithoutProductOrTableHasOnlyTheProductId) {
  EXPECT_EQ(read_device_identity_of(0x00AB, nullptr, "v1").product_id_text, "0x00AB");
  const product_record no_table{0x5000, "X", nullptr, nullptr};
  // The known version "v1" is passed in, yet the version stays empty: without a table it is not
  // taken over. The product id text is still filled in, padded to four hex digits.
  device_identity id = read_device_identity_of(0x5000, &no_table, "v1");
  EXPECT_EQ(id.product_id_text, "0x5000");
  EXPECT_EQ(id.version, "");
  EXPECT_EQ(read_device_identity(0, "v1").product_id_text, "0x0000");
}

TEST_F(identity_test, BuiltInZrHeadsetIdentityThroughItsTable) {
  register_handlers();
  auto h = plug<zr_headset>(0x5410);
  // The expected text uses the first, second and last numbers: 1, 2 and 5 become "v1.2build5".
  h->version = {1, 2, 0, 0, 5};
  device_identity id = read_device_identity(0x5410, "");
  EXPECT_EQ(id.version, "v1.2build5");
  EXPECT_EQ(id.bt_version, "");  // hd_03 has no slot 2
  EXPECT_EQ(id.bt_address, "001A7DDA7113");
  EXPECT_EQ(bus.open_handles(), 0);

  std::string model;
  h->name = u"Asked";  // the catalogue's model text wins; the headset is not asked its name
  EXPECT_EQ(read_device_name(model), "ZR1");
  EXPECT_EQ(model, "ZR1");
}

// For 0x4220 the slot's return value picks the model: 201 gives "H7X", 0 and 5 fall back to the
// product name, and a negative result empties both name and model. Neither the buffer text nor the
// record's own model text may show up.
TEST_F(identity_test, ModelOfTheTwoChipPairComesFromTheSlotResultOnly) {
  struct row {
    int result;
    const char* name;
    const char* model;
  };
  const row rows[] = {{201, "H7", "H7X"}, {0, "H7", "H7"}, {5, "H7", "H7"}, {-1, "", ""}};
  const device_handler table = full_table();
  const product_record record{0x4220, "H7", &table, "ignored"};
  g.model_text = "whatever the buffer says";
  for (const row& r : rows) {
    g.model_result = r.result;
    std::string model = "stale";
    EXPECT_EQ(read_device_name_of(0x4220, &record, model), r.name) << r.result;
    EXPECT_EQ(model, r.model) << r.result;
  }
}

TEST_F(identity_test, ModelFallsBackFromCatalogueToSlotToDeviceToName) {
  auto h = plug<zr_headset>(0x4220);
  h->name = u"Pair Unit v1.4";
  const device_handler with_slot = full_table();
  const device_handler without_slot{};
  std::string model;

  const product_record pair{0x4220, "H7", &without_slot, nullptr};
  EXPECT_EQ(read_device_name_of(0x4220, &pair, model), "H7");
  EXPECT_EQ(model, "Pair Unit");  // asked over HID, version cut

  const product_record catalogued{0x4220, "Name", &with_slot, "Model"};
  // The call below passes 0x4221 although the record holds 0x4220. The argument decides, so the
  // slot rule of the pair does not apply and the catalogue text wins without a slot call.
  g.model_text = "from slot";
  EXPECT_EQ(read_device_name_of(0x4221, &catalogued, model), "Name");
  EXPECT_EQ(model, "Model");
  EXPECT_TRUE(g.calls.empty());

  const product_record from_file{0x4221, "Filed", &with_slot, nullptr};
  EXPECT_EQ(read_device_name_of(0x4221, &from_file, model), "Filed");
  EXPECT_EQ(model, "from slot");
  g.model_text = "";
  const int commands = h->commands_received();
  EXPECT_EQ(read_device_name_of(0x4221, &from_file, model), "Filed");
  EXPECT_EQ(model, "Filed");  // the slot gave nothing, and the device is not asked instead
  EXPECT_EQ(h->commands_received(), commands);

  auto other = plug<zr_headset>(0x5420);
  other->name = u"Solo";
  // An empty catalogue model counts as absent, just like null, so the headset is asked.
  const product_record asked{0x5420, "Asked", &without_slot, ""};
  EXPECT_EQ(read_device_name_of(0x5420, &asked, model), "Asked");
  EXPECT_EQ(model, "Solo");
  // With the device's answer empty too, the last resort is the product name.
  other->name = u"";
  EXPECT_EQ(read_device_name_of(0x5420, &asked, model), "Asked");
  EXPECT_EQ(model, "Asked");
}

TEST_F(identity_test, NoConnectedProductGivesNoName) {
  std::string model = "stale";
  EXPECT_EQ(read_device_name(model), "");
  EXPECT_EQ(model, "");
}

// The expected text is compared byte for byte, so é is the single byte E9 here, not the UTF-8 pair
// that read_slot_text produces.
struct name_case {
  std::u16string device_name;
  const char* expected;  // null: no name
};

class name_query : public identity_test, public ::testing::WithParamInterface<name_case> {};

TEST_P(name_query, LowBytesUpToThirtyCharactersWithoutTrailingVersion) {
  auto h = plug<zr_headset>(0x5420);
  h->name = GetParam().device_name;
  const char* name = query_device_name(0x5420);
  if (!GetParam().expected) {
    EXPECT_EQ(name, nullptr);
  } else {
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, GetParam().expected);
  }
  EXPECT_EQ(bus.open_handles(), 0);
}

// One trailing version is dropped, so "Name v2 v1.0.3" keeps its "v2". A "v" without a digit after
// it stays, as in "Mega vision" and "Trail v". The 36-character name is cut to 30: 26 capitals and
// "abcd".
INSTANTIATE_TEST_SUITE_P(Names, name_query,
                         ::testing::Values(name_case{u"ZR Rider", "ZR Rider"}, name_case{u"Name v2 v1.0.3", "Name v2"},
                                           name_case{u"Box v3", "Box"}, name_case{u"Mega vision", "Mega vision"},
                                           name_case{u"Trail v", "Trail v"}, name_case{u"Caf\u00e9", "Caf\xE9"},
                                           name_case{u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij",
                                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"},
                                           name_case{u"", nullptr}));

// The count byte, not the text, says how far the name goes: C - 1 characters.
TEST_F(identity_test, NameQueryTakesOneCharacterLessThanTheCount) {
  auto dev = std::make_shared<emu::scripted_device>(kVendorId, 0x5421);
  bus.plug(dev);
  std::vector<std::uint8_t> data(64, 0);  // answer bytes 3..; the text starts at answer byte 8
  const char text[] = "ABCDEFG";
  // Index 0 is answer byte 3, so answer byte 8 is index 5. Characters are two bytes wide, low byte
  // first; the high bytes keep their zero. The loop stops before the terminator, so seven
  // characters are stored.
  for (std::size_t i = 0; i + 1 < sizeof text; ++i) data[5 + 2 * i] = static_cast<std::uint8_t>(text[i]);
  // This is answer byte 4, the count. Four means three characters, so "ABC" is expected although
  // seven are present.
  data[1] = 4;
  dev->script({emu::script_step::final_answer(data)});
  const char* name = query_device_name(0x5421);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "ABC");
  ASSERT_EQ(dev->received().size(), 1u);
  const auto& sent = dev->received()[0].bytes;
  EXPECT_EQ(std::vector<std::uint8_t>(sent.begin(), sent.begin() + 4), (std::vector<std::uint8_t>{1, 3, 0x1D, 0}));
}

// Covers both an absent device and a headset that refuses the command; the second must also close
// the handle it opened.
TEST_F(identity_test, NameQueryFailsWithoutAnswer) {
  EXPECT_EQ(query_device_name(0x5420), nullptr);
  auto h = plug<zr_headset>(0x5420);
  h->headset_faults().refuse_command = COMMAND_READ_RECORD;
  EXPECT_EQ(query_device_name(0x5420), nullptr);
  EXPECT_EQ(bus.open_handles(), 0);
}

class version_wait : public identity_test {
 protected:
  bool wait(std::string_view expected, std::string& seen, bool running = true) {
    std::atomic<bool> keep_running{running};
    return wait_for_version(&record, 0x5410, expected, seen, keep_running);
  }
  // The record stores this table's address, so both live in the fixture for the whole test.
  device_handler table = full_table();
  product_record record{0x5410, "ZR1", &table, "ZR1"};
};

// The first read comes after 3,000 ms and later ones 1,000 ms apart, so success at the third
// attempt takes 5,000 ms. "v1.3build7" matches "1.3" because the leading "v" and the build part
// are dropped before comparing.
TEST_F(version_wait, ConfirmsTheVersionAtTheThirdAttempt) {
  g.versions = {"v1.2build5", "v1.2build5", "v1.3build7"};
  std::string seen;
  EXPECT_TRUE(wait("1.3", seen));
  EXPECT_EQ(seen, "1.3");
  EXPECT_EQ(g.calls.size(), 3u);
  EXPECT_EQ(elapsed_ms(), 3'000 + 2 * 1'000);
}

// Twenty attempts have 19 pauses between them, 22,000 ms in all; there is no pause after the last.
// The last version read is still handed back in seen.
TEST_F(version_wait, GivesUpAfterTheTwentiethAttempt) {
  g.version = "v1.2build5";
  std::string seen;
  EXPECT_FALSE(wait("v1.3build1", seen));
  EXPECT_EQ(seen, "1.2");
  EXPECT_EQ(g.calls.size(), 20u);
  EXPECT_EQ(elapsed_ms(), 3'000 + 19 * 1'000);
}

TEST_F(version_wait, FailedReadsLeaveNothingSeen) {
  g.version = "v1.3";
  // The text would match the expectation, so the failed result alone must prevent confirmation.
  g.version_result = -1;
  std::string seen = "stale";
  EXPECT_FALSE(wait("1.3", seen));
  EXPECT_EQ(seen, "");
}

TEST_F(version_wait, EmptyExpectationOrStopFlagEndsAtOnce) {
  std::string seen;
  EXPECT_FALSE(wait("", seen));
  EXPECT_FALSE(wait(" \t ", seen));
  // Zero elapsed time shows that a blank expectation returns before the initial 3,000 ms delay.
  EXPECT_EQ(elapsed_ms(), 0);
  EXPECT_FALSE(wait("1.3", seen, /*running=*/false));
  EXPECT_TRUE(g.calls.empty());
}

TEST_F(version_wait, ProductWithoutVersionSlotNeverConfirms) {
  std::string seen;
  std::atomic<bool> keep_running{true};
  // A null record leaves no slot to read, yet the full schedule of 22,000 ms still runs before the
  // wait gives up.
  EXPECT_FALSE(wait_for_version(nullptr, 0x5410, "1.3", seen, keep_running));
  EXPECT_EQ(elapsed_ms(), 3'000 + 19 * 1'000);
}

}  // namespace
}  // namespace zr::testing
