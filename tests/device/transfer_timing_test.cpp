// SPDX-License-Identifier: GPL-3.0-or-later
// What a transfer does for its timers and its progress line: fine timers held from the start
// command to the end on every path, and the percentage text made only when it changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "device/image_send.hpp"
#include "device/result_codes.hpp"
#include "link_fixture.hpp"
#include "platform/fine_timer.hpp"

namespace zr::test {
namespace {

using emu::script_step;

// A platform hook that counts its calls and knows whether the timers are fine right now.
class counting_precision final : public timer_precision {
 public:
  std::int64_t raise() override {
    ++raises;
    const std::int64_t previous = level;
    level = 1;
    return previous;
  }
  void restore(std::int64_t previous) override {
    ++restores;
    level = previous;
  }
  int raises = 0;
  int restores = 0;
  std::int64_t level = 0;
};

// The fixture's virtual clock, noting for each precise sleep whether the timers were fine.
class watching_clock final : public clock_source {
 public:
  watching_clock(clock_source& inner, counting_precision& precision) : inner_(inner), precision_(precision) {}
  std::int64_t now_ms() override { return inner_.now_ms(); }
  void sleep_ms(std::int64_t n) override { inner_.sleep_ms(n); }
  void sleep_precise_ms(std::int64_t n) override {
    (precision_.level != 0 ? fine_sleeps : coarse_sleeps) += 1;
    inner_.sleep_ms(n);
  }
  int fine_sleeps = 0;
  int coarse_sleeps = 0;

 private:
  clock_source& inner_;
  counting_precision& precision_;
};

class TransferTimingTest : public LinkTest {
 protected:
  counting_precision precision_;
  scoped_timer_precision precision_guard_{precision_};
  watching_clock watch_{clock_, precision_};
  scoped_clock watch_guard_{watch_};
};

std::uint16_t zero_crc(const std::uint8_t*, std::size_t) { return 0; }

TEST_F(TransferTimingTest, FineTimersAreHeldForTheWholeSendAndRestoredOnEveryEnd) {
  struct row {
    const char* name;
    image_framing framing;
    std::vector<script_step> answers;
    int result;
    bool precise_sleeps;  // only the report framing's acknowledgements sleep precisely
  };
  script_step silence;
  silence.silent = true;
  const std::vector<row> rows = {
      {"long framing, sent",
       image_framing::long_command,
       {script_step::final_answer(), script_step::final_answer(), script_step::final_answer()},
       kOk,
       false},
      {"long framing, refused start",
       image_framing::long_command,
       {script_step::final_answer({}, 2)},
       kErrUnsupportedCommand,
       false},
      {"report framing, chunk never acknowledged",
       image_framing::report,
       {script_step::final_answer(), silence},
       kErrRead,
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    precision_ = counting_precision{};
    watch_.fine_sleeps = watch_.coarse_sleeps = 0;
    auto dev = plug_scripted();
    dev->script(r.answers);
    device_handle h(open_product(kZr1));
    const image_plan plan{.framing = r.framing,
                          .chunk_size = 58,
                          .chunk_codes = r.framing == image_framing::report
                                             ? exchange_codes{kErrUnspecified, kErrRead, false}
                                             : kChunkCodes,
                          .crc = r.framing == image_framing::report ? zero_crc : nullptr,
                          .start_timeout_ms = 500,
                          .end_timeout_ms = 500};
    const std::uint8_t image[4] = {1, 2, 3, 4};
    EXPECT_EQ(send_image(h.get(), plan, image, sizeof image), r.result);
    EXPECT_EQ(precision_.raises, 1);
    EXPECT_EQ(precision_.restores, 1);
    EXPECT_EQ(precision_.level, 0);  // restored to what it was before the send
    EXPECT_EQ(watch_.coarse_sleeps, 0);
    if (r.precise_sleeps) {
      EXPECT_EQ(watch_.fine_sleeps, 1001);  // the first sleep and one after each of 1,000 empty polls
    }
    h.reset();
    bus_.unplug(dev.get());
  }
}

// The transfer restores the hook it raised, even when another is installed meanwhile, and an
// enclosing scope keeps its fine timers after an inner one ends.
TEST(FineTimerScope, NestedScopesRestoreInTurnOnTheHookTheyRaised) {
  counting_precision outer_hook;
  scoped_timer_precision guard(outer_hook);
  {
    const fine_timer_scope outer;
    EXPECT_EQ(outer_hook.level, 1);
    {
      counting_precision other;
      scoped_timer_precision swap(other);
      const fine_timer_scope inner;
      EXPECT_EQ(other.raises, 1);
    }
    EXPECT_EQ(outer_hook.level, 1);
    {
      const fine_timer_scope inner;
      EXPECT_EQ(outer_hook.raises, 2);
    }
    EXPECT_EQ(outer_hook.level, 1);
  }
  EXPECT_EQ(outer_hook.level, 0);
  EXPECT_EQ(outer_hook.restores, 2);
}

// The text each chunk prints, formatted as every chunk once did, and how often it was made.
TEST(ProgressText, IsTheSameTextPerChunkAndIsFormattedOncePerPercentage) {
  struct row {
    std::size_t length;
    std::size_t chunk;
    int percentages;  // distinct values of sent x 100 / length over the chunks
  };
  const row rows[] = {
      {58 * 10'000, 58, 101},        // 0 to 100, 100 chunks to each percent
      {4 * 1024 * 1024, 1019, 101},  // the long framing's chunks
      {58 * 3, 58, 3},               // 33, 66, 100
      {1, 58, 1},                    // one chunk: 100
      {30'000'000, 1'000'000, 30},   // beyond the int range of sent x 100
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.length);
    progress_text progress;
    std::string made;
    std::string expected;
    int chunks = 0;
    for (std::size_t sent = 0; sent < r.length;) {
      sent += std::min(r.chunk, r.length - sent);
      ++chunks;
      made += progress.after(sent, r.length);
      char buf[16];
      std::snprintf(buf, sizeof buf, "\b\b\b\b%3d%%",
                    static_cast<int>(static_cast<unsigned long long>(sent) * 100u / r.length));
      expected += buf;
    }
    EXPECT_EQ(made, expected);
    EXPECT_EQ(progress.formatted(), r.percentages);
    EXPECT_LE(progress.formatted(), chunks);
  }
}

// Every chunk still prints its text: the line a terminal or a log shows is what it was.
TEST_F(LinkTest, ReportTransferPrintsTheProgressTextAfterEveryChunk) {
  auto dev = plug_scripted();
  std::vector<script_step> answers = {script_step::final_answer()};
  constexpr int kChunks = 150;
  for (int i = 0; i < kChunks; ++i) answers.push_back(script_step::final_answer({0, 0}));
  answers.push_back(script_step::final_answer());
  dev->script(answers);
  device_handle h(open_product(kZr1));
  const image_plan plan{.framing = image_framing::report,
                        .chunk_size = 58,
                        .chunk_codes = {kErrUnspecified, kErrRead, false},
                        .crc = zero_crc,
                        .start_timeout_ms = 500,
                        .end_timeout_ms = 500};
  const std::vector<std::uint8_t> image(58 * kChunks, 0x11);
  ASSERT_EQ(send_image(h.get(), plan, image.data(), image.size()), kOk);
  std::string expected = "      Preparing for download...done.\n      Progress:   0%";
  for (int i = 1; i <= kChunks; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\b\b\b\b%3d%%", i * 100 / kChunks);
    expected += buf;
  }
  expected += "\n      Downloading complete\n";
  EXPECT_EQ(log_.text(), expected);
}

}  // namespace
}  // namespace zr::test
