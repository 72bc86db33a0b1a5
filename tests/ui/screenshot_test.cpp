// SPDX-License-Identifier: GPL-3.0-or-later
// The program's --screenshots mode against the reference pictures in tests/data/screens
// (scripts/screens regenerates them after an intended change). Fonts are pinned, so only
// antialiasing may differ a little.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "ui_test_support.hpp"

namespace zr::ui {
namespace {

// Largest channel difference of two pixels.
int difference(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

TEST(ScreenshotTest, EveryScreenMatchesItsReference) {
  if (!test::fonts_available()) GTEST_SKIP() << "font files are missing; run scripts/fonts";
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(ZR_UPDATER_EXE), {"--screenshots", out.path(), "--scale", "1.0"});
  ASSERT_TRUE(program.waitForFinished(60000));
  ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

  QDir refs(QStringLiteral(ZR_SCREENS_DIR));
  QStringList names = refs.entryList({"*.png"}, QDir::Files, QDir::Name);
  QStringList made = QDir(out.path()).entryList({"*.png"}, QDir::Files, QDir::Name);
  ASSERT_FALSE(names.isEmpty()) << "no references; run scripts/screens";
  EXPECT_EQ(made, names);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    QImage ref = QImage(refs.filePath(name)).convertToFormat(QImage::Format_RGB32);
    QImage now = QImage(QDir(out.path()).filePath(name)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(now.size(), ref.size());
    int off = 0;
    for (int y = 0; y < ref.height(); ++y)
      for (int x = 0; x < ref.width(); ++x)
        if (difference(ref.pixel(x, y), now.pixel(x, y)) > 48) ++off;
    // A few antialiased edge pixels may move; a changed text or shape moves hundreds.
    EXPECT_LE(off, ref.width() * ref.height() / 2000) << off << " pixels differ";
  }
}

}  // namespace
}  // namespace zr::ui
