// SPDX-License-Identifier: GPL-3.0-or-later
// The slot readers of the two-chip families against emulated devices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/exchange.hpp"
#include "device/result_codes.hpp"
#include "support/dual_fixture.hpp"

namespace zr::testing {
namespace {

// Each test plugs emulated modules into the shared bus, sets their fields or arms a fault, calls
// one reader and compares the text and the result code. Buffers are mostly filled with 'x' or
// zeros first, so a missing terminator, a write past the size or a write on a failure path shows
// up. The modules count the commands they receive, which tells how far a reader got before it
// stopped. Many tests end by checking that no handle is left open on the bus. Two-module tests run
// on the dual fixture, while the text version tests plug a single headset.
class family_readers : public dual_test, public ::testing::WithParamInterface<dual_family> {};

// Each address is twelve hex digits, so the full text is 12 + 1 + 12 = 25 characters. With a size
// of 13 there is room for the primary's twelve digits and the terminator at index 12, which puts
// the cut just before the slash and leaves index 13 as it was.
TEST_P(family_readers, AddressIsThePrimarysThenTheSecondarys) {
  const dual_family& f = GetParam();
  auto h = headset(f);
  char buf[256];
  std::memset(buf, 'x', sizeof buf);
  ASSERT_EQ(f.read_address(0, buf, sizeof buf), kOk);
  char expected[32];
  const auto& p = h.primary->address;
  const auto& s = h.secondary->address;
  std::snprintf(expected, sizeof expected, "%02X%02X%02X%02X%02X%02X/%02X%02X%02X%02X%02X%02X", p[0], p[1], p[2], p[3],
                p[4], p[5], s[0], s[1], s[2], s[3], s[4], s[5]);
  EXPECT_STREQ(buf, expected);
  EXPECT_EQ(std::strlen(buf), 25u);

  // The size is honoured and the text terminated.
  std::memset(buf, 'x', sizeof buf);
  ASSERT_EQ(f.read_address(0, buf, 13), kOk);
  EXPECT_EQ(std::string(buf), std::string(expected, 12));
  EXPECT_EQ(buf[13], 'x');
  EXPECT_EQ(bus.open_handles(), 0);
}

// Every operation addresses both modules by their fixed IDs and needs both.
TEST_P(family_readers, EveryOperationNeedsBothModules) {
  const dual_family& f = GetParam();
  auto bytes = container(f.primary);
  auto source = memory_source(bytes);
  char buf[256] = {};
  {
    auto h = headset(f, true, false);
    EXPECT_EQ(f.read_version(f.primary, buf, sizeof buf), kErrSecondaryNotFound);
    EXPECT_EQ(f.read_address(f.primary, buf, sizeof buf), kErrSecondaryNotFound);
    EXPECT_EQ(f.update(f.primary, &source), kErrSecondaryNotFound);
    EXPECT_EQ(h.primary->commands_received(), 0);
    // The bus belongs to the fixture and outlives this block, so the primary is taken off
    // explicitly; the next block needs a bus without one to get the error for a missing primary.
    bus.unplug(h.primary.get());
  }
  {
    auto h = headset(f, false, true);
    EXPECT_EQ(f.read_version(f.secondary, buf, sizeof buf), kErrPrimaryNotFound);
    EXPECT_EQ(f.read_address(f.secondary, buf, sizeof buf), kErrPrimaryNotFound);
    EXPECT_EQ(h.secondary->commands_received(), 0);
  }
  // The buffer started as zeros and served all the failed reads above, so a zero first byte shows
  // that none of them left text behind.
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(bus.open_handles(), 0);
}

// The two refusals sit on different modules on purpose. Command 0x01 fails on the secondary, so
// the version read has to pass on an error from the second module, while command 0x02 fails on the
// primary, so the address read has to stop at the first.
TEST_P(family_readers, ExchangeErrorIsReturnedWithBothModulesClosed) {
  const dual_family& f = GetParam();
  auto h = headset(f);
  h.secondary->headset_faults().refuse_command = 0x01;
  h.primary->headset_faults().refuse_command = 0x02;
  char buf[256] = {};
  EXPECT_EQ(f.read_version(0, buf, sizeof buf), kErrUnsupportedCommand);
  EXPECT_EQ(f.read_address(0, buf, sizeof buf), kErrUnsupportedCommand);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(command_count(*h.secondary, 0x02), 0);  // the primary's failure ends it
  EXPECT_EQ(bus.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dual, family_readers, ::testing::Values(kHd01Family, kPwxFamily), family_name);

using dual_readers = dual_test;

// The third byte decides whether the fourth is shown: {1, 2, 2, 7, 3} gives v1.2.7build3, while
// {1, 1, 0, 0, 4} has 0 there and gives v1.1build4 without a third number. The last byte is the
// build. In a buffer of 6 the joined text is cut to five characters and the terminator.
TEST_F(dual_readers, Hd01VersionIsPrimarySlashSecondary) {
  auto h = headset(kHd01Family);
  h.primary->version = {1, 2, 2, 7, 3};
  h.secondary->version = {1, 1, 0, 0, 4};
  char buf[256];
  ASSERT_EQ(read_version_hd01(0x4220, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "v1.2.7build3/v1.1build4");

  std::memset(buf, 'x', sizeof buf);
  ASSERT_EQ(read_version_hd01(0x4220, buf, 6), kOk);
  EXPECT_STREQ(buf, "v1.2.");
}

// hd_19's version is the lower module version, compared as three unsigned numbers, a missing
// third one as 0; equal versions give the primary's text.
struct pwx_version_case {
  const char* name;
  emu::version_bytes primary, secondary;
  const char* expected;
};

class pwx_versions : public dual_test, public ::testing::WithParamInterface<pwx_version_case> {};

// Both modules are read and one text is reported, without the "v" or the build that hd_01 prints.
// The prefilled buffer makes the string comparison check the terminator as well.
TEST_P(pwx_versions, LowerModuleVersionIsReported) {
  const pwx_version_case& c = GetParam();
  auto h = headset(kPwxFamily);
  h.primary->version = c.primary;
  h.secondary->version = c.secondary;
  char buf[256];
  std::memset(buf, 'x', sizeof buf);
  ASSERT_EQ(read_version_hd19(0x4530, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, c.expected);
  EXPECT_EQ(bus.open_handles(), 0);
}

// The third number counts for kinds 1 and 2 and is taken as 0 for the others. In
// equal_numbers_give_the_primarys_text, kind 3 turns {2, 1, 3, 5, 0} into 2.1 with a third number
// of 0, which ties with the secondary's 2.1.0, so the primary's shorter text is reported. The rows
// above 127 catch a signed comparison: 200 read as a signed byte is -56 and would wrongly rank
// below 100.
INSTANTIATE_TEST_SUITE_P(
    Pwx, pwx_versions,
    ::testing::Values(pwx_version_case{"secondary_lower_in_the_third", {2, 1, 2, 3, 9}, {2, 1, 2, 0, 9}, "2.1.0"},
                      pwx_version_case{"primary_lower_in_the_major", {1, 9, 1, 9, 0}, {2, 0, 1, 0, 0}, "1.9.9"},
                      pwx_version_case{"kind_0_third_counts_as_0", {2, 1, 2, 3, 0}, {2, 1, 0, 9, 0}, "2.1"},
                      pwx_version_case{"other_kind_third_counts_as_0", {2, 1, 7, 9, 0}, {2, 1, 1, 1, 0}, "2.1"},
                      pwx_version_case{"equal_numbers_give_the_primarys_text", {2, 1, 3, 5, 0}, {2, 1, 2, 0, 0}, "2.1"},
                      pwx_version_case{"equal_texts", {3, 4, 2, 5, 1}, {3, 4, 1, 5, 2}, "3.4.5"},
                      pwx_version_case{"major_above_127", {200, 1, 2, 0, 0}, {100, 1, 2, 0, 0}, "100.1.0"},
                      pwx_version_case{"minor_above_127", {1, 5, 2, 0, 0}, {1, 130, 2, 0, 0}, "1.5.0"},
                      pwx_version_case{"third_255", {1, 5, 2, 255, 0}, {1, 5, 2, 3, 0}, "1.5.3"},
                      pwx_version_case{"all_255", {255, 255, 2, 255, 0}, {255, 255, 1, 254, 0}, "255.255.254"}),
    [](const auto& info) { return std::string(info.param.name); });

// hd_01's slot 0: the name of record 0x1D and the variant of record 0x05.
struct variant_case {
  const char* name;
  std::uint8_t variant;
  std::uint8_t units;
  int expected;
};

class model_variants : public dual_test, public ::testing::WithParamInterface<variant_case> {};

// The name is checked in every row, including those that expect -1: a refused variant changes the
// result, but the name has already been written by then.
TEST_P(model_variants, GiveTheTableResult) {
  const variant_case& c = GetParam();
  auto h = headset(kHd01Family);
  h.secondary->variant = c.variant;
  h.secondary->variant_units = c.units;
  h.secondary->name = u"H7 Helmet v1.2";
  char buf[128];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(read_model_name_hd01(0x4220, buf, sizeof buf), c.expected);
  EXPECT_STREQ(buf, "H7 Helmet");
  EXPECT_EQ(bus.open_handles(), 0);
}

// The result depends on the variant byte alone. 0x00 gives 20, 0x10 gives 201, 0x0B and 0x1B give
// -1, and the other values tried give 0. The count_0 rows repeat three of these with a unit count
// of 0 and expect the same results, so that count must not be used to reject the record.
INSTANTIATE_TEST_SUITE_P(Hd01, model_variants,
                         ::testing::Values(variant_case{"plain", 0x00, 1, 20}, variant_case{"newer", 0x10, 1, 201},
                                           variant_case{"refused_0B", 0x0B, 1, -1},
                                           variant_case{"refused_1B", 0x1B, 1, -1}, variant_case{"unknown", 0x05, 1, 0},
                                           variant_case{"unknown_FF", 0xFF, 2, 0},
                                           variant_case{"count_0_newer", 0x10, 0, 201},
                                           variant_case{"count_0_plain", 0x00, 0, 20},
                                           variant_case{"count_0_refused", 0x1B, 0, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(dual_readers, ModelNameIsCutToTheBufferAndSkippedWithoutOne) {
  auto h = headset(kHd01Family);
  h.secondary->variant = 0x10;
  h.secondary->name = u"H7 Helmet v2 v1.0.3";
  char buf[128];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(read_model_name_hd01(0x4220, buf, sizeof buf), 201);
  EXPECT_STREQ(buf, "H7 Helmet v2");  // the last " v" with a digit

  // With a size of 4 three characters fit, so the name becomes "H7 " with its trailing space kept,
  // and the result is still the variant's.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(read_model_name_hd01(0x4220, buf, 4), 201);
  EXPECT_STREQ(buf, "H7 ");
  EXPECT_EQ(buf[4], 'x');

  // A size of 0 or a null buffer means the caller wants just the variant: the result stays 201 and
  // nothing is written.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(read_model_name_hd01(0x4220, buf, 0), 201);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(read_model_name_hd01(0x4220, nullptr, 128), 201);

  // A negative size is rejected before any exchange, which the unchanged command count proves.
  const int before = h.secondary->commands_received();
  EXPECT_EQ(read_model_name_hd01(0x4220, buf, -1), -1);
  EXPECT_EQ(h.secondary->commands_received(), before);
}

TEST_F(dual_readers, ModelNameOpensTheModuleItIsGiven) {
  auto h = headset(kHd01Family);
  h.secondary->variant = 0x10;
  char buf[128] = {};
  EXPECT_EQ(read_model_name_hd01(0x4210, buf, sizeof buf), -1);  // the primary keeps no records
  {
    // The same record is requested directly to show that the -1 above comes from the primary
    // refusing it. The handle lives in its own block so that it is closed before the reader opens
    // modules again.
    device_handle primary(open_product(0x4210));
    std::uint8_t answer[kLongAnswerSize] = {};
    EXPECT_EQ(send_simple_command(primary.get(), COMMAND_READ_RECORD, 0x1D, answer), kErrUnsupportedCommand);
  }
  // The reader does not fall back to the other module: after the failed call with the primary's
  // ID, the secondary has not been asked for a record.
  EXPECT_EQ(command_count(*h.secondary, 0x03), 0);
  EXPECT_EQ(read_model_name_hd01(0x4220, buf, sizeof buf), 201);
  EXPECT_EQ(command_count(*h.primary, 0x03), 2);                 // the reader's and the exchange above
  EXPECT_EQ(read_model_name_hd01(0x4230, buf, sizeof buf), -1);  // nothing there
}

TEST_F(dual_readers, ModelNameWithoutAUsableNameIsMinusOne) {
  auto h = headset(kHd01Family);
  h.secondary->variant = 0x10;
  char buf[128];
  h.secondary->name = u"";  // a count of 0
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(read_model_name_hd01(0x4220, buf, sizeof buf), -1);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(command_count(*h.secondary, 0x03), 1);  // the variant is not asked

  // With a usable name in place, refusing command 0x03 makes the name record itself fail, and that
  // too gives -1.
  h.secondary->name = u"H7";
  h.secondary->headset_faults().refuse_command = 0x03;
  EXPECT_EQ(read_model_name_hd01(0x4220, buf, sizeof buf), -1);
  EXPECT_EQ(bus.open_handles(), 0);
}

// A module that names itself but refuses its variant record is taken as the older model rather
// than made undetectable; the name still reaches the buffer.
TEST_F(dual_readers, RefusedVariantRecordGivesTheUnknownVariant) {
  auto h = headset(kHd01Family);
  h.secondary->name = u"H7 v1.0";
  // This variant would give 201 if it were read, so the expected result can come only from the
  // refusal. The count of two record commands below means one for the name and one for the
  // variant, with no retry.
  h.secondary->variant = 0x10;
  h.secondary->faults().answer_delay_ms[0x03] = 400;  // answers may lag
  h.secondary->refuse_variant_record = true;
  char buf[128];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(read_model_name_hd01(0x4220, buf, sizeof buf), kModelVariantUnknown);
  EXPECT_STREQ(buf, "H7");
  EXPECT_EQ(command_count(*h.secondary, 0x03), 2);
  EXPECT_EQ(bus.open_handles(), 0);
}

}  // namespace
}  // namespace zr::testing
