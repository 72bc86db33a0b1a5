// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up check of a build without a publisher key: a newer updater on the list is not
// offered (its installer could never be checked), and the debug output says why.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "emulator/server/loopback_server.hpp"
#include "online/server.hpp"
#include "platform/clock.hpp"
#include "ui/controller_port.hpp"
#include "ui/main_dialog.hpp"
#include "ui/startup_check.hpp"
#include "ui_test_support.hpp"
#include "zr/build_config.hpp"

namespace zr::ui {
namespace {

std::string g_debug_output;

void capture(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtDebugMsg) g_debug_output += text.toStdString() + "\n";
}

TEST(StartupCheckWithoutKey, OffersNoNewerUpdaterAndSaysWhyOnTheDebugOutput) {
  virtual_clock clock;
  scoped_clock clock_guard{clock};
  loopback_server server;
  ASSERT_TRUE(server.running());
  server.serve("Software", std::string(build::kUpdaterKey) + ":9.0.0:zr-updater.deb\n");
  trust_ca_file_in_process(server.ca_file());
  ::setenv(kBaseUrlOverrideVariable, server.base_url().c_str(), 1);
  scripted_controller state;
  scoped_controller guard{state};
  test::use_scale(1.0);
  main_dialog dialog;
  dialog.show();
  QCoreApplication::processEvents();

  // Any popup would be modal; note it and close it so that a fault cannot hang the test.
  int modals = 0;
  QTimer closer;
  closer.setInterval(1);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      ++modals;
      w->hide();
    }
  });
  closer.start();
  g_debug_output.clear();
  QtMessageHandler previous = qInstallMessageHandler(capture);
  const self_update_outcome r = run_startup_check(dialog, self_update_settings{.publisher_key = ""});
  qInstallMessageHandler(previous);
  ::unsetenv(kBaseUrlOverrideVariable);
  trust_ca_file_in_process("");

  EXPECT_EQ(r, self_update_outcome::no_publisher_key);
  EXPECT_EQ(modals, 0);
  EXPECT_NE(g_debug_output.find("no publisher key"), std::string::npos) << g_debug_output;
  EXPECT_EQ(server.hits("zr-updater.deb"), 0u);
}

}  // namespace
}  // namespace zr::ui
