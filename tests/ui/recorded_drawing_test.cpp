// SPDX-License-Identifier: GPL-3.0-or-later
// Every screen and popup of the screenshot mode drawn onto the recording canvas and compared,
// call by call, with tests/data/screens/*.draw: the lists another backend's drawing must also
// give. Text is measured by the fixed metrics, so no font file or toolkit changes a list.
// ZR_WRITE_DRAW_LISTS=1 rewrites the lists (scripts/screens does) after an intended change.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <string>
#include <vector>

#include "screens/design.hpp"
#include "screens/recording_canvas.hpp"
#include "ui/app.hpp"
#include "ui_test_support.hpp"

namespace zr::ui {
namespace {

std::vector<std::string> split_lines(const std::string& text) {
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

TEST(RecordedDrawing, EveryScreenAndPopupGivesItsReferenceList) {
  const char* write = std::getenv("ZR_WRITE_DRAW_LISTS");
  const bool rewrite = write && *write && *write != '0';
  g_scale = 1.0;
  QDir refs(QStringLiteral(ZR_SCREENS_DIR));
  QStringList seen;
  for_each_screenshot([&](const char* name, QWidget& w) {
    SCOPED_TRACE(name);
    recording_canvas c;
    fixed_metrics m(1.0);
    record_drawing(w, c, m);
    EXPECT_FALSE(c.lines().empty());
    const QString file = refs.filePath(QString::fromLatin1(name) + QStringLiteral(".draw"));
    seen << QString::fromLatin1(name) + QStringLiteral(".draw");
    QFile f(file);
    if (rewrite) {
      EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      const std::string text = c.text();
      EXPECT_EQ(f.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
      return true;
    }
    if (!f.open(QIODevice::ReadOnly)) {
      ADD_FAILURE() << "no reference list " << file.toStdString() << "; scripts/screens writes it";
      return true;
    }
    const std::vector<std::string> want = split_lines(f.readAll().toStdString());
    const std::vector<std::string>& got = c.lines();
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
      const std::string w_line = i < want.size() ? want[i] : "(end)";
      const std::string g_line = i < got.size() ? got[i] : "(end)";
      if (w_line != g_line) {
        ADD_FAILURE() << "line " << i + 1 << " differs\n  reference: " << w_line << "\n  drawn:     " << g_line;
        break;
      }
    }
    return true;
  });
  // No list is left over from a state that is gone.
  EXPECT_EQ(refs.entryList({"*.draw"}, QDir::Files, QDir::Name), seen);
}

}  // namespace
}  // namespace zr::ui
