// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "device/version.hpp"

namespace zr {
namespace {

TEST(NormalizeVersion, DeviceListAndCleanupForms) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // headset forms
      {"v1.2build3", "1.2"},
      {"v1.2rc3build4", "1.2.3"},
      {"v1.2.3build4", "1.2.3"},
      {"v1.2", "1.2"},
      {"V1.2.0", "1.2.0"},
      {"v1.2build3/v0.9build1", "1.2"},
      {" v1.2build3 / v0.9build1", "1.2"},
      {"  V1.0RC2Build7  ", "1.0.2"},
      // list forms
      {"1.2.3.7", "1.2.3.7"},
      {"1.2", "1.2"},
      {"1.2.", "1.2"},
      {"2.0-beta", "2.0"},
      {"release 3.1 final", "3.1"},
      {"version 1.1", "1.1"},
      {"1.2_", "1.2"},
      {"1.2.-_", "1.2"},
      {"fw v3.4build9 (beta)", "3.4"},
      {"vv1.2", "1.2"},
      {"", ""},
      {"   ", ""},
      {"/v1.2", ""},
      {"build", ""},
      // the cleanup may leave other characters
      {"1.2a", "1.2a"},
      {"3.0rc", "3.0rc"},
      // a text without any digit holds no version
      {"abc", ""},
      {"version", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_version(c.in), c.out) << '"' << c.in << '"';
}

TEST(NormalizeVersion, EqualityOfNormalForms) {
  EXPECT_TRUE(same_firmware_version("v1.2build5", "1.2"));
  EXPECT_FALSE(same_firmware_version("v1.2build5", "1.2.0"));
  EXPECT_TRUE(same_firmware_version("v1.2rc3build4", "1.2.3"));
}

TEST(NormalizeVersion, LongTextsAreCutBeforeMatching) {
  std::string dotted = "1";
  for (int i = 0; i < 20000; ++i) dotted += ".1";
  std::string out = normalize_version("v" + dotted);
  // The cut comes first: 256 characters are kept, the "v" is one of them, and the 255 left end in
  // a digit.
  EXPECT_EQ(out, dotted.substr(0, 255));  // 256 characters with the "v"
  // The cut removes "build1" here, so 256 nines remain.
  EXPECT_EQ(normalize_version(std::string(100000, '9') + "build1"), std::string(256, '9'));
}

TEST(NormalizeVersion, ConcurrentFirstUseIsSafe) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  // Each thread writes its own slot of a vector sized beforehand, and t is copied because the loop
  // goes on changing it.
  for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { results[t] = normalize_version("v1.2rc3build4"); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "1.2.3");
}

TEST(VersionNumbers, ParsesUpToFourNumbers) {
  struct Case {
    const char* in;
    version_numbers out;
  } cases[] = {
      {"v2.10.3", {2, 10, 3, 0}},
      {"1..2", {1, 2, 0, 0}},
      {" Vv1.2.3.4.5 ", {1, 2, 3, 4}},
      {"1.x.3", {1, 0, 3, 0}},
      {"1.2build7.9", {1, 2, 9, 0}},
      {".5", {5, 0, 0, 0}},
      {"", {0, 0, 0, 0}},
      {"99999999999999999999.1", {INT_MAX, 1, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(version_numbers_of(c.in), c.out) << c.in;
}

TEST(VersionNumbers, SlotsAfterTheLastNumberKeepTheCallersValue) {
  version_numbers n{7, 7, 7, 7};
  // "3.4" fills two slots and the sevens stay in the rest.
  parse_version_numbers("3.4", n);
  EXPECT_EQ(n, (version_numbers{3, 4, 7, 7}));
}

TEST(VersionNumbers, NumericComparison) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"2.10.3", "2.9.9.9", 1},
      {"2.1.0.0", "v2.1", 0},
      {"1.0.0.1", "1.0.0.2", -1},
      {"3", "2.99.99.99", 1},
  };
  for (const auto& c : cases) {
    int r = compare_version_numbers(version_numbers_of(c.a), version_numbers_of(c.b));
    // Reduces the result to -1, 0 or 1, because only its sign is compared.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    // Equal versions must not count as newer.
    EXPECT_EQ(is_newer_version(c.a, c.b), c.sign > 0) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace zr
