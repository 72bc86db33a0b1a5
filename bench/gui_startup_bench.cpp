// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the desktop program to its first painted home screen, on the offscreen platform,
// side by side with a bare Qt Widgets program that opens one empty 800 x 600 window. The
// target: at most 1.5 times the bare program's time. Each iteration starts this executable
// again in one of the two roles, so process start and Qt's own set-up are counted for both.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>
#include <cstring>

#include "ui/app.hpp"
#include "ui/controller_port.hpp"
#include "ui/font_registry.hpp"
#include "ui/main_dialog.hpp"

namespace {

// Notes the first paint of a widget.
class first_paint : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted = true;
    return false;
  }
};

bool wait_for(first_paint& p) {
  QElapsedTimer t;
  t.start();
  while (!p.painted && t.elapsed() < 10000) QCoreApplication::processEvents();
  return p.painted;
}

// The bare program: one empty window.
bool bare_window() {
  QWidget window;
  window.resize(800, 600);
  first_paint p;
  window.installEventFilter(&p);
  window.show();
  return wait_for(p);
}

// The updater's start-up: the scale, the fonts, the main dialog with its nine screens.
bool updater_startup() {
  zr::ui::scripted_controller no_device;
  zr::ui::scoped_controller guard(no_device);
  zr::ui::FontRegistry::Get().clear();
  zr::ui::prepare_startup(0, QStringLiteral(ZR_GUI_FONT_DIR));
  zr::ui::main_dialog dialog;
  first_paint p;
  dialog.current_screen()->installEventFilter(&p);
  dialog.show();
  bool ok = wait_for(p);
  dialog.current_screen()->removeEventFilter(&p);
  return ok;
}

void run_child(benchmark::State& state, const char* role) {
  QString self = QCoreApplication::applicationFilePath();
  for (auto _ : state) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, {QString::fromLatin1(role)});
    if (!child.waitForFinished(30000) || child.exitCode() != 0) {
      state.SkipWithError("the child program failed");
      break;
    }
  }
}

void BM_BareQtProgram(benchmark::State& state) { run_child(state, "--child-bare"); }
void BM_UpdaterProgram(benchmark::State& state) { run_child(state, "--child-updater"); }
BENCHMARK(BM_BareQtProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdaterProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same two inside one running application: only the widgets' own work.
void BM_BareWindowInProcess(benchmark::State& state) {
  for (auto _ : state)
    if (!bare_window()) state.SkipWithError("no paint");
}
void BM_UpdaterDialogInProcess(benchmark::State& state) {
  for (auto _ : state)
    if (!updater_startup()) state.SkipWithError("no paint");
}
BENCHMARK(BM_BareWindowInProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdaterDialogInProcess)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 2 && (std::strcmp(argv[1], "--child-bare") == 0 || std::strcmp(argv[1], "--child-updater") == 0)) {
    QApplication app(argc, argv);
    bool ok = std::strcmp(argv[1], "--child-bare") == 0 ? bare_window() : updater_startup();
    return ok ? 0 : 1;
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
