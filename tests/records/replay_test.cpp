// SPDX-License-Identifier: GPL-3.0-or-later
// The kept records of the demo's updates replay to their end, and a record that departs from
// what the procedure does (a changed byte, a missing or extra call, a wait, a result) is
// reported at the line where it departs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/record_replay.hpp"
#include "catalogue/catalogue.hpp"
#include "emulator/demo/demo.hpp"
#include "platform/log.hpp"
#include "records/demo_record.hpp"
#include "support/hostile_files.hpp"

namespace zr {
namespace {

using testing_files::read_text;
using testing_files::scratch_dir;

const std::filesystem::path kRecords = ZR_RECORDS_DIR;

replay_report replay(const std::filesystem::path& record, const std::string& firmware = {}) {
  capture_log_sink quiet;
  scoped_log_sink guard(quiet);
  replay_request q;
  q.record_path = record.string();
  q.firmware_path = firmware;
  return replay_record(q);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// The built-in demo products and those of the sample products file, whose rows the replay's
// catalogue needs too; the camera families, which also write the camera's disk, have none.
TEST(KeptRecords, EveryDemoProductsUpdateReplaysToItsEnd) {
  catalogue_testing::reset();
  std::string products_error;
  ASSERT_TRUE(load_products_file_at(ZR_DEMO_PRODUCTS_FILE, products_error)) << products_error;
  const std::vector<std::string> products = records::recorded_products();
  ASSERT_GT(products.size(), demo::demo_products().size());
  for (const std::string& product : products) {
    SCOPED_TRACE(product);
    const auto record = kRecords / (product + ".jsonl");
    ASSERT_TRUE(std::filesystem::exists(record)) << "no record of " << product << ": run scripts/records";
    const replay_report r = replay(record);
    EXPECT_EQ(r.verdict, replay_verdict::matched) << r.message;
    EXPECT_EQ(r.result, 0);
    EXPECT_GT(r.calls, 10u);
    EXPECT_TRUE(r.warnings.empty());
  }
  catalogue_testing::reset();
}

TEST(KeptRecords, AreMadeTheSameOnEveryRun) {
  scratch_dir a, b;
  std::string error;
  ASSERT_TRUE(records::make_demo_record("ZR1", a.path(), error)) << error;
  ASSERT_TRUE(records::make_demo_record("ZR1", b.path(), error)) << error;
  EXPECT_EQ(read_text(a / "ZR1.jsonl"), read_text(b / "ZR1.jsonl"));
  EXPECT_EQ(read_text(a / "ZR1.zrfw"), read_text(b / "ZR1.zrfw"));
  // Small enough to keep in the tree, and free of the paths of the machine that made it.
  EXPECT_LT(std::filesystem::file_size(a / "ZR1.jsonl"), 64u * 1024);
  EXPECT_EQ(read_text(a / "ZR1.jsonl").find(a.path().string()), std::string::npos);
}

// A copy of a kept record, changed, beside its container.
struct changed_record : testing::Test {
  scratch_dir dir;
  std::vector<std::string> lines;
  std::size_t start = 0;  // index of the line that marks the update's start

  void SetUp() override {
    std::filesystem::copy_file(kRecords / "ZR1.zrfw", dir / "ZR1.zrfw");
    lines = lines_of(read_text(kRecords / "ZR1.jsonl"));
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find("\"event\":\"update\"") != std::string::npos) start = i;
    ASSERT_GT(start, 0u);
  }
  // Index of the n-th line after the update's start that holds text.
  std::size_t after_start(const std::string& text, int n = 1) const {
    for (std::size_t i = start + 1; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos && --n == 0) return i;
    ADD_FAILURE() << "no line with " << text;
    return start + 1;
  }
  std::filesystem::path write(const std::string& text) const { return dir.file("ZR1.jsonl", text); }
};

std::string with_t_shifted(const std::string& line, std::int64_t by) {
  const std::size_t at = line.find("\"t\":") + 4;
  const std::size_t end = line.find(',', at);
  return line.substr(0, at) + std::to_string(std::stoll(line.substr(at, end - at)) + by) + line.substr(end);
}

TEST_F(changed_record, DeparturesAreReportedAtTheirLine) {
  struct change_case {
    const char* what;
    // Changes the lines; returns the index of the line where the replay must depart.
    std::function<std::size_t(changed_record&)> change;
    const char* says;  // in what came or was expected
  };
  const change_case cases[] = {
      {"a byte of a chunk the host writes",
       [](changed_record& f) {
         const std::size_t i = f.after_start("\"hex\":\"010603fb", 2);
         const std::size_t at = f.lines[i].find("\"hex\":\"") + 7 + 20;  // byte 10 of the report
         f.lines[i][at] = f.lines[i][at] == '0' ? '1' : '0';
         return i;
       },
       "byte 10 is"},
      {"a call that the procedure does not make",
       [](changed_record& f) {
         const std::size_t i = f.after_start("\"call\":\"write\"", 3);
         f.lines.insert(
             f.lines.begin() + static_cast<std::ptrdiff_t>(i),
             "{\"t\":" + f.lines[i].substr(5, f.lines[i].find(',') - 5) + ",\"ms\":0,\"call\":\"flush\",\"handle\":1}");
         return i;
       },
       "flush of handle 1"},
      {"a call that the record lacks",
       [](changed_record& f) {
         const std::size_t i = f.after_start("\"call\":\"write\"", 3);
         f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(i));
         return i;
       },
       "write of 1023 bytes"},
      {"a longer wait before a call",
       [](changed_record& f) {
         const std::size_t i = f.after_start("\"call\":\"write\"", 2);
         for (std::size_t k = i; k < f.lines.size(); ++k) f.lines[k] = with_t_shifted(f.lines[k], 700);
         return i;
       },
       "a wait of"},
      {"another result of the update",
       [](changed_record& f) {
         const std::size_t i = f.after_start("\"event\":\"update_end\"");
         f.lines[i].replace(f.lines[i].find("\"result\":0"), 10, "\"result\":-6");
         return i;
       },
       "result -6"},
      {"a refusal the headset never gave",
       [](changed_record& f) {
         // The answer to the first chunk refuses it: the procedure gives up where the record goes on.
         const std::size_t i = f.after_start("\"hex\":\"010603fb") + 1;
         f.lines[i].replace(f.lines[i].find("\"hex\":\"0106\""), 12, "\"hex\":\"010602\"");
         return i + 1;
       },
       ""},
  };
  const std::vector<std::string> kept = lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lines = kept;
    const std::size_t index = c.change(*this);
    const replay_report r = replay(write(joined(lines)));
    ASSERT_EQ(r.verdict, replay_verdict::departed) << r.message;
    EXPECT_EQ(r.line, index + 1) << r.message;
    EXPECT_NE((r.expected + " / " + r.came).find(c.says), std::string::npos) << r.message;
    EXPECT_EQ(r.message.rfind("line " + std::to_string(index + 1) + ": ", 0), 0u) << r.message;
  }
}

TEST_F(changed_record, WaitsOnARealClockMayStrayByTheTolerance) {
  struct wait_case {
    const char* clock;  // the header's fields in place of "clock":"virtual"
    std::int64_t shift;
    bool matches;
  };
  const wait_case cases[] = {
      {"\"clock\":\"virtual\"", 1, false},
      {"\"clock\":\"real\"", 45, true},  // within the 50 ms a real clock is allowed
      {"\"clock\":\"real\"", 60, false},
      {"\"clock\":\"real\",\"wait_tolerance_ms\":1000", 900, true},  // a demo on a faster clock
      {"\"clock\":\"real\",\"wait_tolerance_ms\":1000", 1100, false},
  };
  const std::vector<std::string> kept = lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.clock) + " shifted by " + std::to_string(c.shift));
    lines = kept;
    lines[0].replace(lines[0].find("\"clock\":\"virtual\""), 17, c.clock);
    const std::size_t i = after_start("\"call\":\"write\"", 2);
    for (std::size_t k = i; k < lines.size(); ++k) lines[k] = with_t_shifted(lines[k], c.shift);
    const replay_report r = replay(write(joined(lines)));
    EXPECT_EQ(r.verdict, c.matches ? replay_verdict::matched : replay_verdict::departed) << r.message;
    if (!c.matches) {
      EXPECT_EQ(r.line, i + 1);
    }
  }
}

TEST_F(changed_record, ADamagedOrCutRecordIsAClearError) {
  struct damage_case {
    const char* what;
    std::function<std::string(changed_record&)> change;  // the record's whole text
    const char* says;
  };
  const damage_case cases[] = {
      {"cut inside a line",
       [](changed_record& f) {
         const std::size_t i = f.after_start("\"call\":\"read\"", 2);
         std::vector<std::string> head(f.lines.begin(), f.lines.begin() + static_cast<std::ptrdiff_t>(i));
         return joined(head) + f.lines[i].substr(0, 30);
       },
       "is cut short"},
      {"ending before the update ends",
       [](changed_record& f) {
         const std::size_t i = f.after_start("\"call\":\"read\"", 2);
         return joined(std::vector<std::string>(f.lines.begin(), f.lines.begin() + static_cast<std::ptrdiff_t>(i)));
       },
       "before the update ended"},
      {"a line that is no JSON",
       [](changed_record& f) {
         f.lines[f.after_start("\"call\":\"read\"")] = "{\"t\":12,";
         return joined(f.lines);
       },
       "line "},
      {"a line longer than a record's lines",
       [](changed_record& f) {
         f.lines[f.after_start("\"call\":\"read\"")] += std::string(70'000, ' ');
         return joined(f.lines);
       },
       "longer than 65536 bytes"},
      {"more report bytes than the report holds",
       [](changed_record& f) {
         std::string& l = f.lines[f.after_start("\"call\":\"read\"")];
         l.replace(l.find("\"hex\":\"") + 7, 0, std::string(200, 'a'));
         return joined(f.lines);
       },
       "\"hex\" holds more bytes"},
      {"no mark of an update",
       [](changed_record& f) {
         f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(f.start));
         return joined(f.lines);
       },
       "holds no update"},
      {"no header",
       [](changed_record& f) { return joined(std::vector<std::string>(f.lines.begin() + 1, f.lines.end())); },
       "does not start with a record header"},
      {"a newer format",
       [](changed_record& f) {
         f.lines[0].replace(f.lines[0].find("\"zr_hid_record\":1"), 17, "\"zr_hid_record\":2");
         return joined(f.lines);
       },
       "has format 2"},
      {"an empty file", [](changed_record&) { return std::string(); }, "is empty"},
  };
  const std::vector<std::string> kept = lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lines = kept;
    const replay_report r = replay(write(c.change(*this)));
    EXPECT_EQ(r.verdict, replay_verdict::unusable) << r.message;
    EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
  }
}

TEST_F(changed_record, TheContainerIsTheOneTheRecordNames) {
  const auto record = write(joined(lines));
  const std::string kept = read_text(dir / "ZR1.zrfw");
  std::vector<std::uint8_t> other(kept.begin(), kept.end());
  other[other.size() - 10] ^= 0x01;  // a byte of the last image: its MD5 fails
  // Named but changed: not the recorded one, and said so before anything is replayed.
  dir.bytes("ZR1.zrfw", other);
  replay_report r = replay(record);
  EXPECT_EQ(r.verdict, replay_verdict::unusable);
  EXPECT_NE(r.message.find("not the one recorded"), std::string::npos) << r.message;
  // Given on purpose: a warning, and the replay shows what the procedure does with it.
  std::filesystem::copy_file(kRecords / "ZR1.zrfw", dir / "good.zrfw");
  r = replay(record, (dir / "ZR1.zrfw").string());
  EXPECT_EQ(r.verdict, replay_verdict::departed) << r.message;
  ASSERT_EQ(r.warnings.size(), 1u);
  r = replay(record, (dir / "good.zrfw").string());
  EXPECT_EQ(r.verdict, replay_verdict::matched) << r.message;
  EXPECT_TRUE(r.warnings.empty());
  // Missing.
  std::filesystem::remove(dir / "ZR1.zrfw");
  r = replay(record);
  EXPECT_EQ(r.verdict, replay_verdict::unusable);
  EXPECT_NE(r.message.find("not found beside the record"), std::string::npos) << r.message;
}

}  // namespace
}  // namespace zr
