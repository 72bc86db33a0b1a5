// SPDX-License-Identifier: GPL-3.0-or-later
// The screenshot mode's states drawn by the toolkit-free screens onto the recording canvas,
// against tests/data/screens/*.draw: the lists the Qt program's screens give too (the ui
// tests compare those), so both backends are held to the same drawing.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "screens/demo_states.hpp"
#include "screens/design.hpp"
#include "screens/recording_canvas.hpp"
#include "screens/screen_looks.hpp"

namespace zr::ui {
namespace {

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The home screen's subtitle names the system the program runs on; the lists were recorded on
// Linux, so the subtitle of this system stands for Linux's.
std::string on_this_system(std::string line) {
  const std::string linux_subtitle = "Updater Software for Linux PC";
  if (const auto at = line.find(linux_subtitle); at != std::string::npos)
    line.replace(at, linux_subtitle.size(), platform_subtitle_text());
  return line;
}

TEST(DemoDrawing, EveryStateGivesTheReferenceList) {
  g_scale = 1.0;
  std::set<std::string> names;
  for (const demo_state& s : demo_states()) {
    SCOPED_TRACE(s.name);
    EXPECT_TRUE(names.insert(s.name).second) << "two states of one name";
    recording_canvas c;
    fixed_metrics m(1.0);
    s.draw(c, m);
    const std::vector<std::string> want = read_lines(std::string(ZR_SCREENS_DIR "/") + s.name + ".draw");
    ASSERT_FALSE(want.empty()) << "no reference list";
    const std::vector<std::string>& got = c.lines();
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
      const std::string w = i < want.size() ? on_this_system(want[i]) : "(end)";
      const std::string g = i < got.size() ? got[i] : "(end)";
      if (w != g) {
        ADD_FAILURE() << "line " << i + 1 << " differs\n  reference: " << w << "\n  drawn:     " << g;
        break;
      }
    }
  }
  EXPECT_EQ(names.size(), 16U);
}

}  // namespace
}  // namespace zr::ui
