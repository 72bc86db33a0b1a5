// SPDX-License-Identifier: GPL-3.0-or-later
// The screen flow of the main dialog, driven by mouse clicks. The end-to-end cases run the
// real controller, catalogue, procedures and fetches against the emulated headset and the
// loopback HTTPS server on the virtual clock; the others script the controller's answers to
// reach states a real headset gives only by chance.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/device_controller.hpp"
#include "catalogue/catalogue.hpp"
#include "emulator/demo/demo.hpp"
#include "emulator/models/common.hpp"
#include "emulator/server/loopback_server.hpp"
#include "platform/clock.hpp"
#include "platform/instance_lock.hpp"
#include "platform/log.hpp"
#include "ui/device_controller_port.hpp"
#include "ui/main_dialog.hpp"
#include "ui/popups.hpp"
#include "ui/startup_check.hpp"
#include "ui_test_support.hpp"

namespace zr::ui {
namespace {

using namespace zr::ui::test;

// Answers every modal dialog that opens, as a user would, and records what it showed.
class modal_answerer {
 public:
  // Qt's class name includes the namespace, so the program's popups appear as zr::ui::..., while
  // Qt's own dialogs have a bare name such as QFileDialog.
  struct seen {
    std::string kind;  // class name
    std::string text;  // message text
  };
  // How to answer a popup: true clicks its button, false closes it otherwise.
  bool press_button = true;

  // A modal dialog blocks the code that opened it in an event loop of its own. The timer still
  // fires inside that loop, so the answer can come from there while the test's own call has not
  // returned.
  modal_answerer() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }
  std::vector<seen> shown;

 private:
  // The order of the casts matters: QMessageBox is itself a QDialog, so the general branch comes
  // last and takes what is left, such as the file dialog. Each branch records before it answers,
  // because the answer lets the blocked caller go on. A popup's title and message are joined with
  // a bar.
  void poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    seen s{w->metaObject()->className(), {}};
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      s.text = box->text().toStdString();
      shown.push_back(s);
      box->button(QMessageBox::Ok)->click();
    } else if (auto* popup = qobject_cast<result_popup*>(w)) {
      s.text = (popup->title_text() + "|" + popup->message_text()).toStdString();
      shown.push_back(s);
      if (press_button)
        click(popup, popup->button_rect().center());
      else
        popup->close();
    } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
      // A plain dialog is recorded by class name only and then cancelled, whatever press_button
      // says.
      shown.push_back(s);
      dialog->reject();
    }
  }
  QTimer timer_;
};

struct flow_base : testing::Test {
  std::unique_ptr<main_dialog> dialog;
  std::vector<screen_name> shown;

  void SetUp() override {
    if (!use_scale(1.0)) GTEST_SKIP() << "font files are missing; run scripts/fonts";
  }
  void TearDown() override { dialog.reset(); }

  void open_dialog() {
    dialog = std::make_unique<main_dialog>();
    dialog->on_screen_shown = [this](screen_name s) { shown.push_back(s); };
    dialog->show();
    QCoreApplication::processEvents();
  }
  screen_name current() const { return dialog->current_screen()->name(); }
  void press_button() {
    dialog_base* s = dialog->current_screen();
    click(s, s->button_rect().center());
  }
  bool wait_screen(screen_name id, int real_ms = 15000) {
    return wait_until([&] { return current() == id; }, real_ms);
  }
  template <class T>
  T* screen(screen_name id) {
    return dialog->screen_as<T>(id);
  }
};

// ---- whole flows on the emulated headset ----------------------------------------------------

struct emulated_flow : flow_base {
  virtual_clock clock;
  scoped_clock clock_guard{clock};
  capture_log_sink log;
  scoped_log_sink log_guard{log};
  demo::demo_environment demo;
  std::unique_ptr<device_controller> controller;
  std::unique_ptr<controller_port> port;
  std::unique_ptr<scoped_controller> port_guard;
  modal_answerer modals;

  // Set by a test that loads the sample products file; the catalogue is reset once every
  // worker that may use its records has ended.
  bool products_loaded = false;

  void TearDown() override {
    flow_base::TearDown();
    port_guard.reset();
    controller.reset();
    demo.stop();
    trust_ca_file_in_process("");
    if (products_loaded) catalogue_testing::reset();
  }

  void start(const char* fault = "", bool one_updater_lock = false, const char* product = "ZR1") {
    demo::demo_config config;
    config.speed = 0;  // the fixture's virtual clock
    config.fault = fault;
    config.product = product;
    std::string error;
    ASSERT_TRUE(demo.start(config, error)) << error;
    trust_ca_file_in_process(demo.ca_file());
    controller_services s = default_controller_services();
    s.base_url = [url = demo.base_url()] { return url; };
    controller = std::make_unique<device_controller>(std::move(s));
    port = make_controller_port(*controller, one_updater_lock);
    port_guard = std::make_unique<scoped_controller>(*port);
    open_dialog();
  }

  // Home → Start → connecting → versions.
  void reach_versions() {
    press_button();
    ASSERT_EQ(current(), screen_name::connecting);
    ASSERT_TRUE(wait_screen(screen_name::versions)) << log.text();
  }
};

TEST_F(emulated_flow, UpdateEndsOnFinishWithTheNewVersion) {
  start();
  reach_versions();
  auto* versions = screen<version_screen>(screen_name::versions);
  EXPECT_EQ(versions->current_text().toStdString(), demo.old_version());
  EXPECT_EQ(versions->new_text().toStdString(), demo.new_version());
  EXPECT_FALSE(versions->dropdown_shown());
  press_button();
  ASSERT_TRUE(wait_screen(screen_name::update_complete, 30000)) << log.text();
  EXPECT_EQ(shown, (std::vector<screen_name>{screen_name::connecting, screen_name::versions, screen_name::download,
                                             screen_name::update, screen_name::update_complete}));
  EXPECT_EQ(screen<update_complete_screen>(screen_name::update_complete)->version_text().toStdString(),
            demo.new_version());
  EXPECT_TRUE(screen<update_complete_screen>(screen_name::update_complete)->warning_text().isEmpty());
  EXPECT_EQ(screen<update_screen>(screen_name::update)->shown_percentage(), 100);
  EXPECT_TRUE(demo.headset_updated());
  EXPECT_TRUE(modals.shown.empty());
  EXPECT_EQ(prompt_listener(), 0u);
  press_button();
  EXPECT_EQ(current(), screen_name::home);
}

// An update that finished but left a part behind ends on the finish screen, which says under the
// new version what was left and what to do; the next update starts without it.
TEST_F(emulated_flow, FinishScreenSaysWhatTheUpdateLeftBehind) {
  catalogue_testing::reset();
  products_loaded = true;
  std::string error;
  ASSERT_TRUE(load_products_file_at(ZR_DEMO_PRODUCTS_FILE, error)) << error;
  start("secondary-kept-version", false, "TWINCHIP01");
  reach_versions();
  press_button();
  ASSERT_TRUE(wait_screen(screen_name::update_complete, 30000)) << log.text();
  auto* finish = screen<update_complete_screen>(screen_name::update_complete);
  EXPECT_EQ(finish->version_text().toStdString(), demo.new_version());
  EXPECT_EQ(finish->warning_text().toStdString(), update_warning_text(update_warning::secondary_kept_version));
  EXPECT_TRUE(modals.shown.empty());
  press_button();
  EXPECT_EQ(current(), screen_name::home);
  // Another round on the same headset, now whole: the secondary takes the firmware this time.
  dynamic_cast<emu::headset_model&>(*demo.beside_headset().at(0)).version_after_update = {2, 0, 0, 0, 1};
  std::string list = demo.product_name() + ":v2.1:" + demo.firmware_file() + "\n";
  demo.serve("Firmware", std::vector<std::uint8_t>(list.begin(), list.end()));
  dynamic_cast<emu::headset_model&>(demo.headset()).version_after_update = {2, 1, 0, 0, 1};
  press_button();
  ASSERT_TRUE(wait_screen(screen_name::versions)) << log.text();
  press_button();
  ASSERT_TRUE(wait_screen(screen_name::update_complete, 30000)) << log.text();
  EXPECT_TRUE(finish->warning_text().isEmpty()) << finish->warning_text().toStdString();
}

TEST_F(emulated_flow, PickedLanguageEntryIsTheOneDownloadedAndInstalled) {
  start();
  // Only the German entry's file exists, so the update succeeds only with the picked entry.
  std::string list = demo.product_name() + ":" + demo.new_version() + ":English:fw/missing.bin\n" +
                     demo.product_name() + ":" + demo.new_version() + ":German:fw/de.bin\n";
  demo.serve("Firmware", std::vector<std::uint8_t>(list.begin(), list.end()));
  demo.serve("fw/de.bin", demo.container());
  reach_versions();
  auto* view = screen<version_screen>(screen_name::versions);
  ASSERT_TRUE(view->dropdown_shown());
  EXPECT_EQ(view->selected_language(), "English");
  click(view, view->dropdown_box().center());
  language_grid* list_box = view->list();
  ASSERT_TRUE(list_box->isVisible());
  click(list_box, list_box->cell_rect(1).center());
  EXPECT_EQ(view->selected_language(), "German");
  EXPECT_EQ(controller->state().selected_firmware_path, "fw/de.bin");
  press_button();
  ASSERT_TRUE(wait_screen(screen_name::update_complete, 30000)) << log.text();
  EXPECT_TRUE(demo.headset_updated());
}

TEST_F(emulated_flow, HeadsetAlreadyUpToDateEndsOnAlreadyFirmware) {
  start();
  std::string list = demo.product_name() + ":" + demo.old_version() + ":" + demo.firmware_file() + "\n";
  demo.serve("Firmware", std::vector<std::uint8_t>(list.begin(), list.end()));
  press_button();
  ASSERT_TRUE(wait_screen(screen_name::up_to_date)) << log.text();
  auto* done = screen<up_to_date_screen>(screen_name::up_to_date);
  EXPECT_EQ(done->version_text().toStdString(), demo.old_version());
  EXPECT_FALSE(done->model_text().isEmpty());
  press_button();
  EXPECT_EQ(current(), screen_name::home);
}

TEST_F(emulated_flow, FailedDownloadShowsItsPopupThenHome) {
  start("container-404");
  reach_versions();
  press_button();
  ASSERT_TRUE(wait_until([&] { return !modals.shown.empty(); })) << log.text();
  ASSERT_TRUE(wait_screen(screen_name::home));
  ASSERT_EQ(modals.shown.size(), 1u);
  EXPECT_EQ(modals.shown[0].kind, "zr::ui::download_failed_popup");
  EXPECT_NE(modals.shown[0].text.find("Download Failed."), std::string::npos);
}

TEST_F(emulated_flow, FailedUpdateShowsTheCodeThenHome) {
  start("old-version");
  reach_versions();
  press_button();
  ASSERT_TRUE(wait_until([&] { return !modals.shown.empty(); }, 30000)) << log.text();
  ASSERT_TRUE(wait_screen(screen_name::home));
  ASSERT_EQ(modals.shown.size(), 1u);
  EXPECT_EQ(modals.shown[0].kind, "zr::ui::update_failed_popup");
  EXPECT_NE(modals.shown[0].text.find("\n Error Code : -30"), std::string::npos) << modals.shown[0].text;
}

TEST_F(emulated_flow, PopupClosedWithoutItsButtonStillLeadsHome) {
  start("container-404");
  modals.press_button = false;
  reach_versions();
  press_button();
  ASSERT_TRUE(wait_until([&] { return !modals.shown.empty(); })) << log.text();
  EXPECT_TRUE(wait_screen(screen_name::home));
}

TEST_F(emulated_flow, NoHeadsetLeadsToInstructionsAndTheTimeLimitToFailure) {
  start();
  demo.bus().unplug(&demo.headset());
  press_button();
  ASSERT_EQ(current(), screen_name::connect_instructions);
  press_button();
  ASSERT_EQ(current(), screen_name::connecting);
  auto* loading = screen<connecting_screen>(screen_name::connecting);
  for (int i = 0; i < 299; ++i) loading->tick();
  EXPECT_EQ(current(), screen_name::connecting);
  EXPECT_GE(loading->angle(), 0.f);
  EXPECT_LT(loading->angle(), 360.f);
  loading->tick();
  EXPECT_EQ(current(), screen_name::connection_failed);
  // A detection result that arrives after the limit changes nothing.
  std::size_t changes = shown.size();
  post_event(loading->window(), events::detection_finished{});
  QCoreApplication::processEvents();
  EXPECT_EQ(current(), screen_name::connection_failed);
  EXPECT_EQ(shown.size(), changes);
  // Next starts a new attempt, which finds the headset once it is plugged in.
  demo.bus().replug_after(&demo.headset(), 0);
  press_button();
  EXPECT_TRUE(wait_screen(screen_name::versions)) << log.text();
}

// While another updater holds the lock, the connecting screen starts no detection: a box says
// why and home follows. Once it lets go, this program holds the lock until it is home again.
TEST_F(emulated_flow, AnotherUpdatersLockKeepsTheDetectionFromStarting) {
  start("", true);
  instance_lock other;
  std::string error;
  ASSERT_EQ(other.try_take(error), instance_lock::result::taken) << error;
  press_button();
  ASSERT_TRUE(wait_until([&] { return !modals.shown.empty(); })) << log.text();
  ASSERT_TRUE(wait_screen(screen_name::home));
  EXPECT_EQ(modals.shown[0].text, kOtherUpdaterText);
  EXPECT_EQ(shown, (std::vector<screen_name>{screen_name::connecting, screen_name::home}));
  EXPECT_TRUE(demo.headset().command_log().empty()) << "the headset was asked something";

  other.release();
  reach_versions();
  EXPECT_EQ(other.try_take(error), instance_lock::result::busy) << "the program works on the headset without the lock";
  dialog->show_screen(screen_name::home);
  EXPECT_EQ(other.try_take(error), instance_lock::result::taken) << "home kept the lock";
  EXPECT_EQ(modals.shown.size(), 1u);
}

// ---- scripted controller -------------------------------------------------------------------

// A controller whose starts succeed without a worker, so screens stay where a real worker
// would keep them, and that counts the flow steps.
struct counting_controller : scripted_controller {
  int homes = 0, detections = 0, closes = 0, updates = 0;
  bool starts_succeed = true;
  void enter_home(window_id w) override {
    ++homes;
    scripted_controller::enter_home(w);
  }
  int begin_detection(window_id w) override {
    ++detections;
    return starts_succeed ? 0 : scripted_controller::begin_detection(w);
  }
  int begin_update(window_id w) override {
    ++updates;
    if (!starts_succeed) return scripted_controller::begin_update(w);
    set_prompt_listener(w);
    return 0;
  }
  void update_finished(window_id w) override {
    if (prompt_listener() == w) set_prompt_listener(0);
  }
  void close() override { ++closes; }
};

struct scripted_flow : flow_base {
  counting_controller state;
  scoped_controller guard{state};
  modal_answerer modals;
  void TearDown() override {
    flow_base::TearDown();
    set_prompt_listener(0);
  }
};

TEST_F(scripted_flow, ShowScreenIgnoresTheCurrentAndUnknownScreens) {
  open_dialog();
  EXPECT_EQ(current(), screen_name::home);
  EXPECT_EQ(state.homes, 0);  // the home screen's on-show action does not run at start-up
  dialog->show_screen(screen_name::home);
  dialog->show_screen(screen_name::none);  // no screen of the dialog
  EXPECT_EQ(current(), screen_name::home);
  EXPECT_EQ(state.homes, 0);
  EXPECT_TRUE(shown.empty());
  dialog->show_screen(screen_name::connect_instructions);
  dialog->show_screen(screen_name::home);
  EXPECT_EQ(state.homes, 1);
}

TEST_F(scripted_flow, StartupCheckRunsOnceAfterTheFirstPaint) {
  int checks = 0;
  dialog = std::make_unique<main_dialog>();
  dialog->startup_check = [&](main_dialog&) { ++checks; };
  dialog->show();
  EXPECT_EQ(checks, 0);
  ASSERT_TRUE(wait_until([&] { return checks == 1; }));
  dialog->hide();
  dialog->show();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(checks, 1);
}

TEST_F(scripted_flow, BusyWorkerShowsTheMessageBoxAndEndsHome) {
  open_dialog();
  state.start = start_result::busy;
  press_button();
  ASSERT_EQ(modals.shown.size(), 1u);
  EXPECT_EQ(modals.shown[0].text, "The previous operation is still finishing. Please try again.");
  EXPECT_EQ(current(), screen_name::home);
  // A refused detection (busy) on the connecting screen goes home after the box.
  state.starts_succeed = false;
  state.refusal = 1;
  dialog->show_screen(screen_name::connecting);
  ASSERT_TRUE(wait_screen(screen_name::home));
  EXPECT_EQ(modals.shown.size(), 2u);
  // A detection that could not start (2) ends on the failure screen without a box.
  state.refusal = 2;
  dialog->show_screen(screen_name::connecting);
  ASSERT_TRUE(wait_screen(screen_name::connection_failed));
  EXPECT_EQ(modals.shown.size(), 2u);
}

TEST_F(scripted_flow, BusyScreensIgnoreLogoAndRefuseEveryClose) {
  open_dialog();
  dialog->show_screen(screen_name::connecting);
  dialog_base* loading = dialog->current_screen();
  click(loading, loading->logo_rect().center());
  EXPECT_EQ(current(), screen_name::connecting);
  click(loading, loading->close_rect().center());
  dialog->close();
  QTest::keyClick(loading, Qt::Key_Escape);
  dialog->reject();
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(current(), screen_name::connecting);
  EXPECT_EQ(state.closes, 0);
  // A screen that is not busy: the logo goes home and the close cross ends the dialog.
  dialog->show_screen(screen_name::connection_failed);
  dialog_base* fail = dialog->current_screen();
  QTest::keyClick(fail, Qt::Key_Escape);
  EXPECT_TRUE(dialog->isVisible());
  click(fail, fail->logo_rect().center());
  EXPECT_EQ(current(), screen_name::home);
  dialog_base* home = dialog->current_screen();
  // Pressing on the cross and releasing elsewhere does nothing.
  QPoint cross = home->close_rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(cross), QPointF(home->mapToGlobal(cross)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(home, &press);
  QPoint away(400, 300);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(away), QPointF(home->mapToGlobal(away)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(home, &release);
  EXPECT_TRUE(dialog->isVisible());
  click(home, cross);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_GE(state.closes, 1);
}

TEST_F(scripted_flow, DevicePromptShowsRenamesAndClosesThePopup) {
  open_dialog();
  dialog->show_screen(screen_name::update);
  auto* update = screen<update_screen>(screen_name::update);
  ASSERT_EQ(prompt_listener(), update->window());
  ASSERT_TRUE(update->timer_active());
  post_event(prompt_listener(), events::device_prompt{prompt_button::phone});
  QCoreApplication::processEvents();
  ASSERT_NE(update->prompt(), nullptr);
  hold_button_prompt* popup = update->prompt();
  EXPECT_TRUE(popup->isVisible());
  EXPECT_FALSE(popup->isModal());
  EXPECT_EQ(popup->upper_line(), "Press and hold the Phone Button until this");
  EXPECT_FALSE(update->controlsActive);
  EXPECT_FALSE(update->isEnabled());
  EXPECT_FALSE(update->timer_active());
  // A click on the black overlay is swallowed: nothing under it (the main dialog, which would
  // start dragging the window away from its prompt) sees it.
  struct press_counter : QObject {
    int presses = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress) ++presses;
      return false;
    }
  } presses;
  dialog->installEventFilter(&presses);
  update->installEventFilter(&presses);
  QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {}, QPoint(400, 300));
  dialog->removeEventFilter(&presses);
  update->removeEventFilter(&presses);
  EXPECT_EQ(presses.presses, 0);
  // A second prompt only renames the button.
  post_event(prompt_listener(), events::device_prompt{prompt_button::minus});
  QCoreApplication::processEvents();
  EXPECT_EQ(update->prompt(), popup);
  EXPECT_EQ(popup->button_name(), "[-]");
  post_event(prompt_listener(), events::device_prompt_ended{});
  QCoreApplication::processEvents();
  EXPECT_EQ(update->prompt(), nullptr);
  EXPECT_TRUE(update->controlsActive);
  EXPECT_TRUE(update->isEnabled());
  EXPECT_TRUE(update->timer_active());
  // Done without a prompt, and a prompt after the update ended, change nothing.
  post_event(update->window(), events::device_prompt_ended{});
  set_prompt_listener(0);
  post_event(update->window(), events::device_prompt{prompt_button::phone});
  QCoreApplication::processEvents();
  EXPECT_EQ(update->prompt(), nullptr);
}

TEST_F(scripted_flow, FailedUpdateNotStartedShowsMinus15) {
  open_dialog();
  state.starts_succeed = false;
  dialog->show_screen(screen_name::update);
  ASSERT_TRUE(wait_screen(screen_name::home));
  ASSERT_EQ(modals.shown.size(), 1u);
  EXPECT_EQ(modals.shown[0].kind, "zr::ui::update_failed_popup");
  EXPECT_NE(modals.shown[0].text.find("Error Code : -15"), std::string::npos);
}

TEST_F(scripted_flow, EstimatesFollowTheirSteps) {
  open_dialog();
  dialog->show_screen(screen_name::update);
  auto* update = screen<update_screen>(screen_name::update);
  unsigned draw = 1;
  update->random = [&] { return draw; };
  update->tick();
  EXPECT_DOUBLE_EQ(update->percentage(), 0.025);
  draw = 14;  // divisible by 7: no step this tick
  update->tick();
  EXPECT_DOUBLE_EQ(update->percentage(), 0.025);
  draw = 1;
  update->set_percentage(98.999);
  update->tick();
  EXPECT_DOUBLE_EQ(update->percentage(), 99.0);
  EXPECT_EQ(update->shown_percentage(), 99);
  update->tick();
  EXPECT_DOUBLE_EQ(update->percentage(), 99.0);
  // Hidden, the timer does nothing.
  update->set_percentage(10);
  update->hide();
  update->tick();
  EXPECT_DOUBLE_EQ(update->percentage(), 10);
  update->show();

  auto* download = screen<download_screen>(screen_name::download);
  dialog->show_screen(screen_name::home);
  download->show();  // visible, so its timer counts
  download->set_percentage(0);
  for (int i = 0; i < 19; ++i) download->tick();
  EXPECT_EQ(download->shown_percentage(), 95);
  download->tick();
  EXPECT_EQ(download->shown_percentage(), 99);
  download->tick();
  EXPECT_EQ(download->shown_percentage(), 99);
}

TEST_F(scripted_flow, LanguageDropDownPicksAnEntryAndIgnoresTheClosingClick) {
  state.info.found = true;
  state.info.files_differ = true;
  state.info.entries = {
      {"English", "fw/en.bin", "2.0"}, {"German", "fw/de.bin", "2.1"}, {"Unified", "fw/u.bin", "1.9"}};
  state.latest = "2.0";
  state.current = "1.0";
  open_dialog();
  dialog->show_screen(screen_name::versions);
  auto* view = screen<version_screen>(screen_name::versions);
  ASSERT_TRUE(view->dropdown_shown());
  EXPECT_EQ(view->model_text(), "No Device");
  EXPECT_EQ(view->selected_language(), "English");
  QPoint box = view->dropdown_box().center();
  click(view, box);
  language_grid* list = view->list();
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(view->dropdown_arrow()->angle(), 180.f);
  // A click on the box while the list is open closes it (-2) and is not taken as a reopen.
  click(list, list->mapFromGlobal(view->mapToGlobal(box)));
  EXPECT_FALSE(list->isVisible());
  EXPECT_TRUE(view->ignore_next_click());
  EXPECT_EQ(view->dropdown_arrow()->angle(), 0.f);
  click(view, box);
  EXPECT_FALSE(list->isVisible());
  EXPECT_FALSE(view->ignore_next_click());
  // Open again; a click between the cells leaves it open, a click on a cell picks.
  click(view, box);
  ASSERT_TRUE(list->isVisible());
  QRect c0 = list->cell_rect(0), c1 = list->cell_rect(1);
  click(list, QPoint((c0.right() + c1.left()) / 2, c0.center().y()));
  EXPECT_TRUE(list->isVisible());
  click(list, c1.center());
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(view->selected_index(), 1);
  EXPECT_EQ(view->selected_language(), "German");
  EXPECT_EQ(view->new_text(), "2.1");
  // A click elsewhere outside closes with -1 and changes nothing.
  click(view, box);
  click(list, QPoint(-50, -50));
  EXPECT_FALSE(list->isVisible());
  EXPECT_FALSE(view->ignore_next_click());
  EXPECT_EQ(view->selected_index(), 1);
}

TEST_F(scripted_flow, SpinnerTicksRepaintOnlyTheSpinner) {
  open_dialog();
  dialog->show_screen(screen_name::connecting);
  auto* loading = screen<connecting_screen>(screen_name::connecting);
  ASSERT_TRUE(wait_until([&] { return loading->spinner()->paint_count() > 0; }));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  struct paint_counter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } screen_paints;
  loading->installEventFilter(&screen_paints);
  int spinner_before = loading->spinner()->paint_count();
  int ticks_before = loading->ticks();
  for (int i = 0; i < 10; ++i) {
    loading->tick();
    QCoreApplication::processEvents();
  }
  loading->removeEventFilter(&screen_paints);
  // The screen's own timer may add ticks of its own, which may share a repaint with ours.
  int paints = loading->spinner()->paint_count() - spinner_before;
  EXPECT_GE(paints, 10);
  EXPECT_LE(paints, loading->ticks() - ticks_before);
  EXPECT_EQ(screen_paints.paints, 0);
}

// ---- the start-up check's popups ------------------------------------------------------------

struct recording_updater_ui : qt_updater_ui {
  using qt_updater_ui::qt_updater_ui;
  std::vector<int> ended;
  // Notes the exit code where the real one would end the program, and the test with it.
  void end_process(int code) override { ended.push_back(code); }
};

// Runs the real start-up check and its real popups against the loopback server; only the
// controller and the end of the program are replaced.
struct startup_check_flow : flow_base {
  virtual_clock clock;
  scoped_clock clock_guard{clock};
  loopback_server server;
  modal_answerer modals;
  scripted_controller state;
  scoped_controller guard{state};
  ed25519_test_key key;
  self_update_settings keyed;  // a build with a publisher key
  void SetUp() override {
    // A skip in the base class returns only from that call, so the lines below run even then.
    flow_base::SetUp();
    trust_ca_file_in_process(server.ca_file());
    keyed.publisher_key = key.public_key_base64();
  }
  void TearDown() override {
    flow_base::TearDown();
    trust_ca_file_in_process("");
  }
};

TEST_F(startup_check_flow, UnreachableListShowsTheNetworkErrorAndGoesOn) {
  open_dialog();
  recording_updater_ui ui(dialog.get());
  EXPECT_EQ(check_for_new_updater(server.base_url(), ui), self_update_outcome::network_error);
  ASSERT_EQ(modals.shown.size(), 1u);
  EXPECT_EQ(modals.shown[0].kind, "zr::ui::network_error_popup");
  EXPECT_TRUE(ui.ended.empty());
}

TEST_F(startup_check_flow, NewUpdaterPopupDeclinedEndsTheProgram) {
  server.serve("Software", std::string(build::kUpdaterKey) + ":9.0.0:zr-updater.deb\n");
  open_dialog();
  modals.press_button = false;
  recording_updater_ui ui(dialog.get());
  EXPECT_EQ(check_for_new_updater(server.base_url(), ui, keyed), self_update_outcome::declined);
  ASSERT_EQ(modals.shown.size(), 1u);
  EXPECT_EQ(modals.shown[0].kind, "zr::ui::new_updater_popup");
  EXPECT_EQ(ui.ended, std::vector<int>{0});
}

TEST_F(startup_check_flow, NewUpdaterConfirmedOpensTheSaveDialog) {
  server.serve("Software", std::string(build::kUpdaterKey) + ":9.0.0:zr-updater.deb\n");
  open_dialog();
  recording_updater_ui ui(dialog.get());
  // The answerer confirms the popup and cancels the save dialog.
  EXPECT_EQ(check_for_new_updater(server.base_url(), ui, keyed), self_update_outcome::save_cancelled);
  // The popup comes first and the save dialog second. The answerer's press_button is still true,
  // which confirms the popup; the save dialog falls to its general branch and is rejected.
  ASSERT_EQ(modals.shown.size(), 2u);
  EXPECT_EQ(modals.shown[1].kind, "QFileDialog");
  // Once the new updater was confirmed, cancelling the save does not lead back into this program:
  // it ends with 0, just as after declining.
  EXPECT_EQ(ui.ended, std::vector<int>{0});
}

// The desktop program keeps its box for a refused installer name; nothing reaches the save
// dialog.
TEST_F(startup_check_flow, UnsafeInstallerNameShowsTheDownloadFailedBox) {
  server.serve("Software", std::string(build::kUpdaterKey) + ":9.0.0:zr$(id).deb\n");
  open_dialog();
  recording_updater_ui ui(dialog.get());
  EXPECT_EQ(check_for_new_updater(server.base_url(), ui, keyed), self_update_outcome::unsafe_installer_name);
  ASSERT_EQ(modals.shown.size(), 2u);
  EXPECT_EQ(modals.shown[0].kind, "zr::ui::new_updater_popup");
  EXPECT_EQ(modals.shown[1].kind, "QMessageBox");
  EXPECT_EQ(modals.shown[1].text, kDownloadFailedText);
  EXPECT_EQ(ui.ended, std::vector<int>{0});
}

}  // namespace
}  // namespace zr::ui
