// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's command line: a number it takes is refused, with its range, unless it
// is one whole number inside that range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/app.hpp"

namespace zr::ui {
namespace {

program_options parsed(std::vector<std::string> args) {
  args.insert(args.begin(), "zr-updater");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return parse_options(static_cast<int>(argv.size()), argv.data());
}

// --scale sizes every picture by its square: 100 asked for 18.8 GB.
TEST(ProgramOptions, ScaleTakesAFactorWithinItsRange) {
  struct scale_case {
    const char* text;
    double scale;  // 0: refused
  };
  const scale_case cases[] = {
      {"1", 1}, {"1.0", 1}, {"0.25", 0.25}, {"8", 8},   {"2.5", 2.5}, {"100", 0}, {"8.01", 0}, {"0.24", 0},
      {"0", 0}, {"-1", 0},  {"1e16", 0},    {"inf", 0}, {"nan", 0},   {"2x", 0},  {"", 0},     {"0x10", 0},
  };
  for (const scale_case& c : cases) {
    SCOPED_TRACE(c.text);
    const program_options o = parsed({"--screenshots", "shots", "--scale", c.text});
    if (c.scale == 0) {
      EXPECT_EQ(o.error, std::string("--scale expects a scale factor from 0.25 to 8, not '") + c.text + "'");
    } else {
      EXPECT_EQ(o.error, "");
      EXPECT_EQ(o.scale, c.scale);
    }
  }
  EXPECT_EQ(parsed({"--scale"}).error, "--scale needs a value");
  EXPECT_EQ(parsed({"--scale", "100", "--demo"}).error, "--scale expects a scale factor from 0.25 to 8, not '100'");
}

// --demo-speed took any prefix atof could read ("2x" ran at 2) and any positive size.
TEST(ProgramOptions, DemoSpeedTakesAFactorWithinItsRange) {
  struct speed_case {
    const char* text;
    double speed;  // 0: refused
  };
  const speed_case cases[] = {{"1", 1},    {"0.1", 0.1}, {"1000", 1000}, {"2x", 0},  {"0.09", 0},
                              {"1001", 0}, {"-5", 0},    {"nan", 0},     {"1e9", 0}, {"", 0}};
  for (const speed_case& c : cases) {
    SCOPED_TRACE(c.text);
    const program_options o = parsed({"--demo", "--demo-speed", c.text});
    if (c.speed == 0) {
      EXPECT_EQ(o.error, std::string("--demo-speed expects a speed factor from 0.1 to 1000, not '") + c.text + "'");
    } else {
      EXPECT_EQ(o.error, "");
      EXPECT_EQ(o.demo_speed, c.speed);
    }
  }
}

}  // namespace
}  // namespace zr::ui
