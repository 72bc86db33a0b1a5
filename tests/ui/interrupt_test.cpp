// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program ended from outside (Ctrl-C, SIGTERM, SIGHUP) and closed while it is busy.
// While the update worker runs, the first request is held with a note and the program ends once
// the result has come; a second one ends it at once, with the attempt recorded and the temporary
// folders gone. At any other time a request ends the program as a close does. The machine's
// shutdown is held off exactly while the update runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "platform/temporaries.hpp"
#include "ui/controller_port.hpp"
#include "ui/geometry.hpp"
#include "ui/interrupt_notifier.hpp"
#include "ui/main_dialog.hpp"
#include "ui/popups.hpp"
#include "ui/shutdown_inhibitor.hpp"
#include "ui_test_support.hpp"

namespace zr::ui {
namespace {

using namespace zr::ui::test;

const QString kCloseNote =
    QStringLiteral("The updater is working with the headset. The window can be closed once it is done.");
const QString kHeldNote = QStringLiteral(
    "Stopping now may leave the headset in its download mode. The update goes on, and the updater ends once it "
    "is done.");

struct counting_inhibitor : shutdown_inhibitor {
  int takes = 0, releases = 0;
  bool held = false;
  void take() override {
    ++takes;
    held = true;
  }
  void release() override {
    ++releases;
    held = false;
  }
};

// Starts succeed without a worker: the test posts the worker's result itself.
struct update_controller : scripted_controller {
  int update_starts = 0, finished = 0, closes = 0, recorded = 0;
  int update_refusal = 0;  // what begin_update gives (0 started)
  int begin_detection(window_id) override { return 0; }
  int begin_download(window_id) override { return 0; }
  int begin_update(window_id w) override {
    ++update_starts;
    if (update_refusal != 0) {
      post_event(w, events::update_failed{update_refusal == 1 ? failure_reason::busy : failure_reason::not_started,
                                          kUpdateRefusedCode});
      return update_refusal;
    }
    set_prompt_listener(w);
    return 0;
  }
  void update_finished(window_id w) override {
    ++finished;
    if (prompt_listener() == w) set_prompt_listener(0);
  }
  void close() override { ++closes; }
  bool record_interrupted_update() override {
    ++recorded;
    return true;
  }
  static constexpr int kUpdateRefusedCode = -15;
};

struct interrupt_flow : testing::Test {
  update_controller state;
  scoped_controller guard{state};
  counting_inhibitor inhibitor;
  std::unique_ptr<main_dialog> dialog;
  std::vector<int> forced_ends;

  void SetUp() override {
    if (!use_scale(1.0)) GTEST_SKIP() << "font files are missing; run scripts/fonts";
    dialog = std::make_unique<main_dialog>();
    dialog->inhibitor = &inhibitor;
    dialog->end_process_at_once = [this](int status) { forced_ends.push_back(status); };
    dialog->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    dialog.reset();
    set_prompt_listener(0);
  }
  screen_name current() const { return dialog->current_screen()->name(); }
  window_id update_window() const { return dialog->screen(screen_name::update)->window(); }
  void start_update() {
    dialog->show_screen(screen_name::update);
    ASSERT_TRUE(dialog->update_running());
  }
  void post_result(bool ok) {
    if (ok)
      post_event(update_window(), events::update_finished{});
    else
      post_event(update_window(), events::update_failed{failure_reason::failed, -6});
  }
  bool wait_ended() {
    return wait_until([&] { return !dialog->isVisible(); }, 5000);
  }
};

TEST_F(interrupt_flow, CloseOnABusyScreenShowsTheNoteAndKeepsTheWindow) {
  const struct {
    const char* name;
    screen_name screen;
    bool by_cross;  // the screen's close cross, else the window manager's close (Alt+F4)
  } cases[] = {
      {"connecting, cross", screen_name::connecting, true}, {"connecting, Alt+F4", screen_name::connecting, false},
      {"downloading, cross", screen_name::download, true},  {"downloading, Alt+F4", screen_name::download, false},
      {"updating, cross", screen_name::update, true},       {"updating, Alt+F4", screen_name::update, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialog->show_screen(screen_name::connection_failed);  // not busy: no note
    EXPECT_TRUE(dialog->note_text().isEmpty());
    dialog->show_screen(c.screen);
    dialog_base* s = dialog->current_screen();
    if (c.by_cross)
      click(s, s->close_rect().center());
    else
      EXPECT_FALSE(dialog->close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(current(), c.screen);
    EXPECT_EQ(dialog->note_text(), kCloseNote);
    EXPECT_EQ(state.closes, 0);
    // The note is drawn over the screen.
    QImage img = grab(*dialog);
    EXPECT_GT(count_color(img, map_rect(64, 436, 672, 60, dialog->size()), colors::kButtonBar), 1000);
    if (c.screen == screen_name::update) {
      post_result(true);
      ASSERT_TRUE(wait_until([&] { return current() == screen_name::update_complete; }));
    }
  }
}

TEST_F(interrupt_flow, ARequestDuringTheUpdateIsHeldAndEndsTheProgramAfterItsResult) {
  const struct {
    const char* name;
    interrupt_kind kind;
    bool ok;
    int status;
  } cases[] = {
      {"SIGTERM, update complete", interrupt_kind::terminate, true, 143},
      {"SIGINT, update failed", interrupt_kind::interrupt, false, 130},
      {"SIGHUP, update complete", interrupt_kind::hang_up, true, 129},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    state = update_controller{};
    inhibitor = counting_inhibitor{};
    forced_ends.clear();
    SetUp();
    start_update();
    EXPECT_EQ(inhibitor.takes, 1);
    dialog->on_interrupt(c.kind);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(current(), screen_name::update);
    EXPECT_EQ(dialog->note_text(), kHeldNote);
    EXPECT_EQ(state.finished, 0);
    EXPECT_EQ(state.closes, 0);
    EXPECT_TRUE(inhibitor.held);
    // A refused close while the request is held keeps the request's note.
    dialog->close();
    EXPECT_EQ(dialog->note_text(), kHeldNote);
    post_result(c.ok);
    ASSERT_TRUE(wait_ended());
    EXPECT_EQ(dialog->exit_status(), c.status);
    // The worker was joined (its attempt is recorded before it posts) before the program ended,
    // and neither the finish screen nor the failure popup took the end's place.
    EXPECT_EQ(state.finished, 1);
    EXPECT_GE(state.closes, 1);
    EXPECT_EQ(current(), screen_name::update);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(inhibitor.releases, 1);
    EXPECT_FALSE(inhibitor.held);
    EXPECT_TRUE(forced_ends.empty());
    EXPECT_EQ(state.recorded, 0);
  }
}

TEST_F(interrupt_flow, ARequestOutsideTheUpdateEndsTheProgramNow) {
  // Home: ends as a close does.
  dialog->on_interrupt(interrupt_kind::terminate);
  ASSERT_TRUE(wait_ended());
  EXPECT_EQ(dialog->exit_status(), 143);
  EXPECT_EQ(state.closes, 1);
  EXPECT_TRUE(forced_ends.empty());
  EXPECT_EQ(inhibitor.takes, 0);
}

TEST_F(interrupt_flow, ARequestWhileAResultPopupIsOpenClosesItAndEnds) {
  start_update();
  post_result(false);  // the failure popup opens modally inside the result's handler
  bool popup_seen = false, popup_closed = false;
  QTimer::singleShot(50, [&] {
    popup_seen = qobject_cast<update_failed_popup*>(QApplication::activeModalWidget()) != nullptr;
    dialog->on_interrupt(interrupt_kind::interrupt);
    popup_closed = QApplication::activeModalWidget() == nullptr;
    // A popup left open would hold the test in its loop: it fails instead.
    if (auto* left = qobject_cast<QDialog*>(QApplication::activeModalWidget())) left->done(0);
  });
  ASSERT_TRUE(wait_ended());
  EXPECT_TRUE(popup_seen);
  EXPECT_TRUE(popup_closed);
  EXPECT_EQ(dialog->exit_status(), 130);
  EXPECT_EQ(inhibitor.takes, 1);
  EXPECT_EQ(inhibitor.releases, 1);
}

TEST_F(interrupt_flow, ASecondRequestDuringTheUpdateEndsAtOnceWithTheAttemptRecorded) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const std::filesystem::path folder = std::filesystem::path(scratch.path().toStdString()) / "zr-loopback-test";
  std::filesystem::create_directories(folder / "camera");
  remove_on_forced_end(folder.string());
  start_update();
  dialog->on_interrupt(interrupt_kind::interrupt);
  EXPECT_TRUE(forced_ends.empty());
  EXPECT_TRUE(std::filesystem::exists(folder));
  dialog->on_interrupt(interrupt_kind::terminate);
  // The status names the first request, as the command line's does.
  EXPECT_EQ(forced_ends, std::vector<int>{130});
  EXPECT_EQ(state.recorded, 1);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(inhibitor.held);
  // Nothing runs after the end at once; a request that still comes changes nothing.
  dialog->on_interrupt(interrupt_kind::terminate);
  EXPECT_EQ(forced_ends.size(), 1u);
  forget_temporary(folder.string());
}

// Answers the message boxes and result popups with their button, as a user would.
struct modal_clicker {
  QTimer timer;
  modal_clicker() {
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [] {
      QWidget* w = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(w))
        box->button(QMessageBox::Ok)->click();
      else if (auto* popup = qobject_cast<result_popup*>(w))
        click(popup, popup->button_rect().center());
    });
    timer.start();
  }
};

TEST_F(interrupt_flow, TheInhibitorIsHeldExactlyWhileTheUpdateRuns) {
  modal_clicker clicker;
  // The other busy screens write nothing to the headset.
  dialog->show_screen(screen_name::connecting);
  dialog->show_screen(screen_name::download);
  EXPECT_EQ(inhibitor.takes, 0);
  // A refused start holds nothing.
  state.update_refusal = 1;
  dialog->show_screen(screen_name::update);
  ASSERT_TRUE(wait_until([&] { return current() == screen_name::home; }));
  EXPECT_EQ(inhibitor.takes, 0);
  EXPECT_FALSE(dialog->update_running());
  state.update_refusal = 0;
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "complete" : "failed");
    const int before = inhibitor.releases;
    start_update();
    EXPECT_TRUE(inhibitor.held);
    EXPECT_EQ(inhibitor.releases, before);
    post_result(ok);
    ASSERT_TRUE(wait_until([&] { return !dialog->update_running(); }));
    EXPECT_FALSE(inhibitor.held);
    EXPECT_EQ(inhibitor.releases, before + 1);
    ASSERT_TRUE(wait_until([&] { return current() == (ok ? screen_name::update_complete : screen_name::home); }));
  }
  EXPECT_EQ(inhibitor.takes, 2);
}

TEST(InterruptNotifier, DeliversACaughtSignalOnTheReceiversThread) {
  QObject receiver;
  std::vector<interrupt_kind> got;
  bool on_gui_thread = true;
  {
    interrupt_notifier notifier(&receiver, [&](interrupt_kind k) {
      got.push_back(k);
      on_gui_thread = on_gui_thread && QThread::currentThread() == receiver.thread();
    });
    ASSERT_TRUE(notifier.catching());
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(wait_until([&] { return got.size() == 2; }, 10000));
  }
  EXPECT_EQ(got, (std::vector<interrupt_kind>{interrupt_kind::hang_up, interrupt_kind::terminate}));
  EXPECT_TRUE(on_gui_thread);
}

// The real program with --demo, ended by a signal on its home screen: the demo server's folder
// goes with it. The program's private temporary folder is watched until the server has made
// its own (the program catches the signals before that), which is the only wait.
TEST(ProgramEndedBySignal, RemovesTheDemoFolderAndEndsWithTheSignalsStatus) {
  const struct {
    int signo;
    int status;
  } cases[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signo);
    QTemporaryDir tmp, home;
    ASSERT_TRUE(tmp.isValid() && home.isValid());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ZR_UPDATER_EXE), {QStringLiteral("--demo")});
    ASSERT_TRUE(program.waitForStarted(10000));
    auto demo_folders = [&] {
      return QDir(tmp.path()).entryList({QStringLiteral("zr-loopback-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    const bool ready = wait_until(
        [&] {
          const QStringList f = demo_folders();
          return !f.isEmpty() && QFile::exists(tmp.path() + QLatin1Char('/') + f.first() + QStringLiteral("/ca.pem"));
        },
        30000);
    if (!ready) program.kill();
    ASSERT_TRUE(ready);
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), c.signo), 0);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.status);
    EXPECT_TRUE(demo_folders().isEmpty()) << demo_folders().join(' ').toStdString();
  }
}

}  // namespace
}  // namespace zr::ui
