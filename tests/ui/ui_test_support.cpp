// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui_test_support.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <thread>

#include "ui/app.hpp"
#include "ui/font_registry.hpp"
#include "ui/geometry.hpp"

namespace zr::ui::test {

namespace {
// One QApplication for the whole test program, on the offscreen platform.
class qt_environment : public testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication takes argc by reference and keeps using argv, so both must live as long as it
    // does.
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    // Fonts need a live application object, so the registry is emptied before the application
    // goes.
    FontRegistry::Get().clear();
    delete app_;
  }

 private:
  QApplication* app_ = nullptr;
};
// The static initialiser registers this before main runs; GoogleTest owns the object and deletes
// it.
[[maybe_unused]] testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new qt_environment);
}  // namespace

bool fonts_available() { return QFile::exists(QStringLiteral(ZR_TEST_FONT_DIR "/HALVO.ttf")); }

bool use_scale(double scale) {
  g_scale = scale;
  FontRegistry::Get().clear();
  return load_program_fonts(scale, QStringLiteral(ZR_TEST_FONT_DIR)) == 14;
}

void mouse_move(QWidget* w, QPoint p) {
  QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void click(QWidget* w, QPoint p) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

bool wait_until(const std::function<bool()>& pred, int real_ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    // The time is looked at after pred, so pred runs at least once even with a limit of 0.
    if (t.elapsed() > real_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

static bool near(QColor a, QColor b, int tol) {
  return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
         std::abs(a.blue() - b.blue()) <= tol;
}

int count_color(const QImage& img, const QRect& r, QColor c, int tolerance) {
  int n = 0;
  // Clipping keeps pixelColor inside the image; bottom() and right() are inclusive, hence the <=
  // below.
  QRect area = r.intersected(img.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (near(img.pixelColor(x, y), c, tolerance)) ++n;
  return n;
}

bool all_color(const QImage& img, const QRect& r, QColor c) {
  QRect area = r.intersected(img.rect());
  return count_color(img, area, c) == area.width() * area.height();
}

QImage grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace zr::ui::test
