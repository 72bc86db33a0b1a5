// SPDX-License-Identifier: GPL-3.0-or-later
// Every key's behaviour, traced again and compared byte for byte with the traces kept in the
// tree: the clean trace in full, each faulted one by its digest in the manifest. A trace that
// differs is written into the build folder, to diff with one made on an older commit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "catalogue/registry.hpp"
#include "platform/sha256.hpp"
#include "traces/trace_recorder.hpp"

namespace zr::traces {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> manifest() {
  std::map<std::string, std::string> sums;
  std::istringstream in(read_text(std::filesystem::path(ZR_TRACES_DIR) / "SHA256SUMS"));
  std::string digest;
  std::string name;
  while (in >> digest >> name) sums[name] = digest;
  return sums;
}

// Where the first line differs, both sides quoted; empty when the texts are equal.
std::string first_difference(const std::string& kept, const std::string& made) {
  std::istringstream a(kept);
  std::istringstream b(made);
  std::string la;
  std::string lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) return kept == made ? "" : "the texts differ in their last newline";
    if (!more_a) la = "<end of trace>";
    if (!more_b) lb = "<end of trace>";
    if (la != lb || !more_a || !more_b) {
      const auto cut = [](const std::string& s) { return s.size() > 300 ? s.substr(0, 300) + "..." : s; };
      return "line " + std::to_string(line) + ":\n  kept: " + cut(la) + "\n  now:  " + cut(lb);
    }
  }
}

std::string write_differing(const trace_case& c, const std::string& text) {
  const std::filesystem::path dir = ZR_TRACES_OUT_DIR;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path path = dir / c.file_name();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path.string();
}

class key_traces : public testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() { prepare_catalogue(ZR_DEMO_PRODUCTS_FILE); }
};

TEST_P(key_traces, match_the_kept_traces) {
  static const std::map<std::string, std::string> sums = manifest();
  ASSERT_FALSE(sums.empty()) << "no manifest in " << ZR_TRACES_DIR;
  for (const trace_case& c : cases_of_key(GetParam())) {
    SCOPED_TRACE(c.file_name());
    const std::string made = make_trace(c);
    const auto kept_sum = sums.find(c.file_name());
    ASSERT_NE(kept_sum, sums.end()) << c.file_name() << " is not in the manifest (scripts/traces makes it)";
    const std::string digest = sha256_hex(made.data(), made.size());
    const std::filesystem::path full = std::filesystem::path(ZR_TRACES_DIR) / c.file_name();
    if (std::filesystem::exists(full)) {
      const std::string diff = first_difference(read_text(full), made);
      EXPECT_TRUE(diff.empty()) << c.file_name() << " differs at " << diff << "\nnow written to "
                                << write_differing(c, made);
      if (!diff.empty()) continue;
    }
    EXPECT_TRUE(digest == kept_sum->second)
        << c.file_name() << " differs from its digest in the manifest; now written to " << write_differing(c, made);
  }
}

// A trace is made on its own clock, bus and sinks: a second run gives the same bytes.
TEST(traces, are_the_same_on_a_second_run) {
  prepare_catalogue(ZR_DEMO_PRODUCTS_FILE);
  for (const trace_case& c : {trace_case{"hd_07", "disconnect"}, trace_case{"hd_37", "clean"},
                              trace_case{"hd_03", "busy"}, trace_case{"hd_42", "clean"}}) {
    SCOPED_TRACE(c.file_name());
    EXPECT_EQ(make_trace(c), make_trace(c));
  }
}

// Every trace of the kept manifest is still made, and nothing else.
TEST(traces, the_manifest_names_every_case) {
  std::map<std::string, std::string> sums = manifest();
  for (const trace_case& c : all_cases()) EXPECT_EQ(sums.erase(c.file_name()), 1U) << c.file_name();
  for (const auto& [name, digest] : sums) ADD_FAILURE() << name << " is kept but no longer made";
}

std::string key_name(const testing::TestParamInfo<std::string>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(every_key, key_traces, testing::ValuesIn(all_keys()), key_name);

}  // namespace
}  // namespace zr::traces
