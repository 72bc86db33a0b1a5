// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app.hpp"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/device_controller.hpp"
#include "platform/hid_record.hpp"
#include "platform/hid_replay.hpp"
#include "platform/platform_services.hpp"
#include "platform/temporaries.hpp"
#include "ui/controller_port.hpp"
#include "ui/device_controller_port.hpp"
#include "ui/font_registry.hpp"
#include "ui/geometry.hpp"
#include "ui/interrupt_notifier.hpp"
#include "ui/main_dialog.hpp"
#include "ui/popups.hpp"
#include "ui/shutdown_inhibitor.hpp"
#include "ui/startup_check.hpp"
#include "zr/build_config.hpp"

namespace zr::ui {

// Uses the area left free by panels and taskbars. It needs the application object to exist, and
// gives 1.0 when there is no screen.
double scale_from_primary_screen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 1.0;
  QRect area = screen->availableGeometry();
  return scale_for_work_area(area.width(), area.height());
}

void prepare_startup(double scale, const QString& font_dir) {
  prefetch_art();
  // A scale of zero or less means "take it from the screen". g_scale must be set before the next
  // line, which hands it to the fonts.
  g_scale = scale > 0 ? scale : scale_from_primary_screen();
  load_program_fonts(g_scale, font_dir);
}

// An empty dir means the folder "font" beside the executable, which needs the application object
// for its path. Unlike prepare_startup, a scale of zero or less becomes 1.0 here and the screen is
// not asked. Returns the result of register_program_fonts.
int load_program_fonts(double scale, const QString& dir) {
  FontRegistry::Get().set_scale(scale > 0 ? scale : 1.0);
  QString folder = dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/font") : dir;
  return register_program_fonts(folder);
}

// Builds each screen and popup in a fixed state and hands it to visit under a stable name. The
// scripted controller is declared first, so it outlives every widget built below. Because &= does
// not short-circuit, a failed visit does not stop the later ones; it only makes the result false.
bool for_each_screenshot(const std::function<bool(const char* name, QWidget& w)>& visit) {
  scripted_controller state;
  scoped_controller use(state);
  bool ok = true;
  {
    home_screen s(nullptr);
    ok &= visit("01-home", s);
  }
  {
    connect_instructions_screen s(nullptr);
    ok &= visit("02-recognition-info", s);
  }
  {
    connecting_screen s(nullptr);
    s.set_angle(40);
    ok &= visit("03-loading", s);
  }
  {
    connection_failed_screen s(nullptr);
    ok &= visit("04-fail-connection", s);
  }
  {
    version_screen s(nullptr);
    s.set_state(QStringLiteral("ZR4"), QStringLiteral("1.0.5"), QStringLiteral("1.1.0"), true,
                QStringLiteral("German"));
    ok &= visit("05-update-start", s);
    // The screen is shown before the list opens, since the list is placed in global coordinates
    // under the dropdown box. Index 1 is German, the language set in the state above.
    s.show();
    std::vector<language_item> items;
    for (const char* l : {"English", "German", "French", "Spanish", "Italian", "Japanese", "Unified"})
      items.push_back({l, native_language_name(l)});
    s.list()->open(QRect(s.mapToGlobal(s.dropdown_box().topLeft()), s.dropdown_box().size()), items, 1);
    ok &= visit("06-language-list", *s.list());
    // The open list grabs the mouse, so the grab is given back before the list and its screen are
    // hidden.
    s.list()->releaseMouse();
    s.list()->hide();
    s.hide();
  }
  {
    up_to_date_screen s(nullptr);
    s.set_state(QStringLiteral("ZR4"), QStringLiteral("1.1.0"));
    ok &= visit("07-already-firmware", s);
  }
  {
    download_screen s(nullptr);
    s.set_percentage(45);
    ok &= visit("08-download", s);
  }
  {
    update_screen s(nullptr);
    s.set_percentage(72.4);
    ok &= visit("09-update", s);
  }
  {
    update_complete_screen s(nullptr);
    s.set_version(QStringLiteral("1.1.0"));
    ok &= visit("10-update-finish", s);
  }
  {
    update_failed_popup p(QStringLiteral("ZR4"), -30, nullptr);
    ok &= visit("11-popup-update-failed", p);
  }
  {
    download_failed_popup p(QStringLiteral("ZR4"), nullptr);
    ok &= visit("12-popup-download-failed", p);
  }
  {
    network_error_popup p(nullptr);
    ok &= visit("13-popup-network-error", p);
  }
  {
    new_updater_popup p(nullptr);
    ok &= visit("14-popup-new-updater", p);
  }
  {
    hold_button_prompt p(QStringLiteral("[-]"), nullptr);
    ok &= visit("15-popup-phone", p);
  }
  {
    update_complete_screen s(nullptr);
    s.set_version(QStringLiteral("1.1.0"));
    s.set_warning(qs(update_warning_text(update_warning::voice_trigger_not_loaded)));
    ok &= visit("16-update-finish-warning", s);
  }
  return ok;
}

// Sends a widget's drawing to any canvas, such as a recording one. A screen's pictures are child
// widgets, so they are painted separately after it. They are tested with isHidden and not
// isVisible, because the children of a window that was never shown all count as not visible. A
// widget of another kind draws nothing.
void record_drawing(QWidget& w, canvas& c, text_metrics& m) {
  if (auto* screen = dynamic_cast<dialog_base*>(&w)) {
    screen->paint(c);
    // The picture controls paint over the screen, in the order they were made.
    for (auto* picture : screen->findChildren<picture_control*>(Qt::FindDirectChildrenOnly))
      if (!picture->isHidden()) picture->paint(c, from_qrect(picture->geometry()));
  } else if (auto* popup = dynamic_cast<popup_base*>(&w)) {
    popup->paint(c, m);
  } else if (auto* grid = dynamic_cast<language_grid*>(&w)) {
    grid->paint(c);
  }
}

// Returns the number of pictures written, or -1 if the folder cannot be made or any picture fails
// to save. Pictures saved before or after a failed one stay in the folder.
int write_screenshots(const QString& dir, double scale) {
  if (!QDir().mkpath(dir)) return -1;
  g_scale = scale > 0 ? scale : 1.0;
  load_program_fonts(g_scale);
  int n = 0;
  const bool ok = for_each_screenshot([&](const char* name, QWidget& w) {
    // These widgets are mostly never shown, so the style and font setup that normally comes with
    // showing is asked for explicitly.
    w.ensurePolished();
    QImage img = w.grab().toImage();
    if (!img.save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"))) return false;
    ++n;
    return true;
  });
  return ok ? n : -1;
}

double number_option(const std::string& text, double min, double max) {
  try {
    std::size_t used = 0;
    const double v = std::stod(text, &used);
    // The whole text must be used, so "1.5x" is refused, and a NaN fails both comparisons. stod's
    // own exceptions are both logic_errors and end in the same 0. As 0 means "not valid", min has
    // to be above 0.
    if (used == text.size() && v >= min && v <= max) return v;
  } catch (const std::logic_error&) {
  }
  return 0;
}

program_options parse_options(int argc, char** argv) {
  program_options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option. At
    // the end of the list it sets the error and returns an empty string.
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc) {
        o.error = std::string(name) + " needs a value";
        return {};
      }
      return argv[++i];
    };
    if (a == "--screenshots") {
      o.screenshots = true;
      o.screenshot_dir = QString::fromLocal8Bit(value("--screenshots").c_str());
    } else if (a == "--scale") {
      const std::string text = value("--scale");
      // Leaves before the empty text is parsed; otherwise the range message would replace "needs a
      // value".
      if (!o.error.empty()) break;
      o.scale = scale_option(text);
      if (o.scale == 0)
        o.error = "--scale expects a scale factor from " + std::string(kScaleRange) + ", not '" + text + "'";
    } else if (a == "--demo") {
      o.demo = true;
    } else if (a.rfind("--demo=", 0) == 0) {
      o.demo = true;
      // 7 is the length of "--demo=", so "--demo=ZR4" gives "ZR4".
      o.demo_product = a.substr(7);
    } else if (a == "--demo-speed") {
      const std::string text = value("--demo-speed");
      if (!o.error.empty()) break;
      o.demo_speed = number_option(text, kMinDemoSpeed, kMaxDemoSpeed);
      if (o.demo_speed == 0)
        o.error = "--demo-speed expects a speed factor from " + std::string(kDemoSpeedRange) + ", not '" + text + "'";
    } else if (a == "--demo-fault") {
      o.demo_fault = value("--demo-fault");
    } else if (a == "--demo-plugged") {
      o.demo_plugged = true;
    } else if (a == "--record") {
      o.record = value("--record");
    } else if (a == "--products") {
      o.products_file = value("--products");
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a.rfind('-', 0) == 0 && a.rfind("-platform", 0) != 0 && a.rfind("-qwindow", 0) != 0) {
      // Arguments beginning with -platform or -qwindow are let through for Qt, which gets the same
      // argv. Those without a leading dash are ignored, which also lets through the separate value
      // in "-platform offscreen".
      o.error = "unknown option " + a;
    }
    if (!o.error.empty()) break;
  }
  return o;
}

namespace {

std::terminate_handler g_previous_terminate = nullptr;

// An uncaught exception skips every destructor: the temporary folders go first.
[[noreturn]] void remove_temporaries_then_terminate() {
  remove_registered_temporaries();
  // The handler that was in place before still runs, after the folders are gone. The abort covers
  // the case of none, or of one that returns.
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// Takes a registered temporary off the list once the program's own objects have removed it.
struct forget_at_end {
  std::string path;
  ~forget_at_end() {
    if (!path.empty()) forget_temporary(path);
  }
};

}  // namespace

// Returns 0 after the screenshots, 1 with error filled in when the start fails, and otherwise the
// dialog's exit status. The order of the locals matters throughout: they are destroyed in reverse,
// so each one is declared after the things it uses.
int run_program(int argc, char** argv, const program_options& o, std::function<void(screen_name)> on_screen_shown,
                std::string& error, demo_starter demo) {
  // Pictures need no display: draw them off-screen unless a platform is asked for.
  if (o.screenshots && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt picks its platform while this is constructed, so the environment variable must be set
  // before it.
  QApplication app(argc, argv);
  if (o.screenshots) {
    if (write_screenshots(o.screenshot_dir, o.scale > 0 ? o.scale : 1.0) < 0) {
      error = "cannot write the screenshots into " + o.screenshot_dir.toStdString();
      return 1;
    }
    return 0;
  }
  prepare_startup(o.scale);
  install_platform_services();
  std::shared_ptr<std::FILE> record_file;
  if (!o.record.empty()) {
    // Before the demo or any device is touched, so that an unwritable record stops the program first.
    record_file = open_record_file(o.record, error);
    if (!record_file) return 1;
  }
  // Requests to end are caught before anything that must be cleaned up exists; they reach the
  // dialog once its loop runs.
  main_dialog* running_dialog = nullptr;
  // Holds running_dialog by reference, so that variable is declared first and outlives the
  // notifier. While the pointer is null, a request is dropped.
  interrupt_notifier interrupts(&app, [&running_dialog](interrupt_kind kind) {
    if (running_dialog) running_dialog->on_interrupt(kind);
  });
  g_previous_terminate = std::set_terminate(remove_temporaries_then_terminate);
  // Declared before the session so that it is destroyed after it: the folder stays on the
  // forced-end list until the session's own clean-up has run. The path stays empty if there is no
  // folder.
  forget_at_end forget;
  auto session = start_session(o, demo);
  if (!session.ok) {
    error = session.error;
    return 1;
  }
  if (!session.temporary_folder.empty()) {
    remove_on_forced_end(session.temporary_folder);
    forget.path = session.temporary_folder;
  }
  logind_inhibitor inhibitor;
  // Over whatever the session put in place (the real backend or the demo's bus), for the whole
  // run; it goes before the session's bus does.
  std::unique_ptr<hid_recorder> recorder;
  // Declared after the recorder it refers to, so it is destroyed first and no device call is sent
  // to a recorder that is gone.
  std::unique_ptr<scoped_hid_backend> recording;
  if (record_file) {
    hid_record_header header;
    header.program = std::string("zr-updater ") + build::kProjectVersion;
    header.command = o.demo ? "gui --demo" : "gui";
    header.clock = "real";
    header.firmware = "server";
    if (o.demo) {
      header.product = o.demo_product.empty() ? "ZR1" : o.demo_product;
      const double speed = o.demo_speed > 0 ? o.demo_speed : 1.0;
      // A demo at speed 4 gets four times the tolerance. Speeds below 1 keep the plain value, and
      // an unset speed counts as 1.
      header.wait_tolerance_ms =
          static_cast<std::int64_t>(static_cast<double>(kRealWaitToleranceMs) * std::max(1.0, speed));
    }
    // Wraps the backend current at this moment, so it has to come after start_session. The record
    // file now belongs to the recorder, and record_file is empty from here on.
    recorder = std::make_unique<hid_recorder>(current_hid(), std::move(record_file), header);
    recording = std::make_unique<scoped_hid_backend>(*recorder);
  }
  // One updater per headset; the demo's emulated headset is its own.
  use_one_updater_lock(!o.demo);
  int status = 0;
  {
    // The inner block ends the dialog's life before the session's, the inhibitor's and the
    // recorder's, all of which it may still use while it runs.
    main_dialog dialog;
    dialog.startup_check = session.startup_check;
    dialog.on_screen_shown = std::move(on_screen_shown);
    dialog.inhibitor = &inhibitor;
    running_dialog = &dialog;
    dialog.exec();
    // Cleared as soon as the loop returns, so that a late interrupt does not reach a dialog that
    // is closing.
    running_dialog = nullptr;
    status = dialog.exit_status();
    // A worker may outlive the close's limited joins, blocked in a device call. Nothing it uses
    // may go before it has ended: the demo's devices end first so that such a call returns,
    // then every worker is joined, and only then do the dialog and the demo go.
    if (session.end_devices) session.end_devices();
    device_controller::wait_for_instance_workers();
  }
  // This hook is global and would outlive the call, so it is emptied before the locals here are
  // destroyed.
  on_start_pressed = nullptr;
  return status;
}

}  // namespace zr::ui
