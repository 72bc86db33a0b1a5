// SPDX-License-Identifier: GPL-3.0-or-later
// The name record decoder on hand-made answers: how far the text reaches (its count, the output,
// the answer itself) and which trailing " v" is a version.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "device/link.hpp"
#include "procedures/name_record.hpp"

namespace zr::testing {
namespace {

constexpr char kUntouched = '#';

// A long answer inside a larger buffer: the bytes past the answer carry a letter, so a decoder
// that reads beyond the answer shows it in the name.
struct record_answer {
  std::array<std::uint8_t, kLongAnswerSize + 16> bytes{};

  record_answer(std::uint8_t count, const std::string& text) {
    std::fill(bytes.begin() + kLongAnswerSize, bytes.end(), 'Z');
    bytes[4] = count;
    for (std::size_t i = 0; i < text.size() && 8 + 2 * i < kLongAnswerSize; ++i) bytes[8 + 2 * i] = text[i];
  }
};

struct decode_case {
  const char* name;
  std::uint8_t count;  // with the terminator
  std::string text;
  std::size_t out_size;
  std::string expected;  // what out holds; the rest of out_size is 0 bytes
};

// The count of a text of the given length, with its terminator.
std::uint8_t counted(const std::string& text) { return static_cast<std::uint8_t>(text.size() + 1); }

const std::string kFullAnswer(40, 'N');  // more characters than the answer has room for

const decode_case kDecodeCases[] = {
    {"plain", 3, "H7", 16, "H7"},
    {"count_shorter_than_the_text", 3, "Helmet", 16, "He"},
    {"count_of_1_is_an_empty_name", 1, "Helmet", 16, ""},
    {"cut_to_the_output", 7, "Helmet", 4, "Hel"},
    {"output_of_one_byte", 7, "Helmet", 1, ""},
    {"text_ends_where_the_answer_does", 255, kFullAnswer, 64, std::string(30, 'N')},
    {"version_is_dropped", counted("H7 Helmet v1.2"), "H7 Helmet v1.2", 32, "H7 Helmet"},
    {"last_version_counts", counted("H7 v2 v1.0.3"), "H7 v2 v1.0.3", 32, "H7 v2"},
    {"later_v_without_a_digit_is_passed_over", counted("H7 v1 vX"), "H7 v1 vX", 32, "H7"},
    {"v_at_the_end_is_kept", counted("H7 v"), "H7 v", 32, "H7 v"},
    {"v_with_a_letter_is_kept", counted("H7 vX"), "H7 vX", 32, "H7 vX"},
    {"v_0_is_a_version", counted("H7 v0"), "H7 v0", 32, "H7"},
    {"v_9_is_a_version", counted("H7 v9"), "H7 v9", 32, "H7"},
    {"v_slash_is_not", counted("H7 v/"), "H7 v/", 32, "H7 v/"},
    {"v_colon_is_not", counted("H7 v:"), "H7 v:", 32, "H7 v:"},
    {"v_without_the_space_is_not", counted("H7v1"), "H7v1", 32, "H7v1"},
    {"version_at_the_start_leaves_nothing", counted(" v1"), " v1", 32, ""},
    {"v_at_the_start_without_a_digit", counted(" vA"), " vA", 32, " vA"},
    {"version_at_the_start_behind_another_v", counted(" v1 vA"), " v1 vA", 32, ""},
    // Only what reached the output is looked at: the digit was cut off.
    {"version_digit_cut_off", counted("H7 v1"), "H7 v1", 5, "H7 v"},
    {"version_in_a_cut_text", counted("H7 v1.2 Pro"), "H7 v1.2 Pro", 8, "H7"},
};

class name_record_decoding : public ::testing::TestWithParam<decode_case> {};

TEST_P(name_record_decoding, GivesTheNameInsideTheCountTheOutputAndTheAnswer) {
  const decode_case& c = GetParam();
  const record_answer answer(c.count, c.text);
  std::array<char, 80> out;
  out.fill(kUntouched);
  ASSERT_LE(c.out_size, out.size() - 1);

  ASSERT_TRUE(decode_name_record(answer.bytes.data(), out.data(), c.out_size));
  std::string expected = c.expected;
  expected.resize(c.out_size, '\0');
  EXPECT_EQ(std::string(out.data(), c.out_size), expected);
  EXPECT_EQ(out[c.out_size], kUntouched);  // nothing past out_size
}

INSTANTIATE_TEST_SUITE_P(Names, name_record_decoding, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(name_record, CountOf0IsRefusedWithTheOutputUntouched) {
  const record_answer answer(0, "H7");
  std::array<char, 8> out;
  out.fill(kUntouched);
  EXPECT_FALSE(decode_name_record(answer.bytes.data(), out.data(), out.size()));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char ch) { return ch == kUntouched; }));
}

TEST(name_record, EmptyOutputIsAcceptedAndNotWritten) {
  const record_answer answer(3, "H7");
  char out = kUntouched;
  EXPECT_TRUE(decode_name_record(answer.bytes.data(), &out, 0));
  EXPECT_EQ(out, kUntouched);
}

}  // namespace
}  // namespace zr::testing
