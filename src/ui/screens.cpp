// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screens.hpp"

#include <QMouseEvent>
#include <QTimerEvent>
#include <cmath>

#include "platform/clock.hpp"
#include "ui/controller_port.hpp"
#include "ui/font_registry.hpp"
#include "ui/geometry.hpp"
#include "ui/popups.hpp"
#include "ui/startup_check.hpp"

namespace zr::ui {

namespace {
constexpr int kSpinnerTimer = 33;
constexpr int kDownloadPeriod = 100;
constexpr int kUpdatePeriod = 50;
constexpr int kTickLimit = 300;

QRect design(const QWidget* w, int x, int y, int width, int height) { return map_rect(x, y, width, height, w->size()); }

picture_control* add_picture(QWidget* parent, picture png, QRect r) {
  auto* img = new picture_control(parent);
  img->setGeometry(r);
  img->set_picture(png);
  return img;
}

// The main dialog a popup's overlay covers.
QWidget* main_of(dialog_base* screen) {
  return screen->host() ? screen->host()->main_widget() : screen->QWidget::window();
}
}  // namespace

QString platform_subtitle() {
#if defined(_WIN32)
  return QStringLiteral("Updater Software for Windows PC");
#elif defined(__APPLE__)
  return QStringLiteral("Updater Software for Mac");
#else
  return QStringLiteral("Updater Software for Linux PC");
#endif
}

// ---- home -----------------------------------------------------------------------------------

home_screen::home_screen(QWidget* parent) : dialog_base(screen_name::home, parent) {
  buttonShown = true;
  buttonCaption = button_caption::start;
  subtitle_ = design(this, 216, 88, 380, 38);
  brand_ = design(this, 201, 138, 210, 56);
  series_ = design(this, 427, 138, 110, 56);
  label_ = design(this, 547, 154, 68, 40);
  picture_ = add_picture(this, picture::home_headset, design(this, 0, 232, 800, 200));
}

void home_screen::on_show() {
  controller().enter_home(window());
  update();
}

void home_screen::on_primary_action() {
  if (on_start_pressed) on_start_pressed();
  switch (controller().start_pressed()) {
    case start_result::busy: show_busy_box(); break;
    case start_result::connecting:
      if (host()) host()->show_screen(screen_name::connecting);
      break;
    case start_result::connect_instructions:
      if (host()) host()->show_screen(screen_name::connect_instructions);
      break;
  }
}

void home_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  c.fill_rect(from_qrect(subtitle_), palette::kBackground);
  draw_text(c, "M24", subtitle_, palette::kSecondary, text_layout::centred, platform_subtitle());
  draw_text(c, "HALVO48", brand_, palette::kText, text_layout::centred, QStringLiteral("HALVO"));
  draw_text(c, "HALVO48", series_, palette::kText, text_layout::centred, QStringLiteral("ZR"));
  draw_text(c, "M24", label_, palette::kText, text_layout::centred, QStringLiteral("Series"));
}

// ---- connect instructions -------------------------------------------------------------------

connect_instructions_screen::connect_instructions_screen(QWidget* parent)
    : dialog_base(screen_name::connect_instructions, parent) {
  buttonShown = true;
  buttonCaption = button_caption::next;
  line1_ = design(this, 120, 64, 560, 60);
  line2_ = design(this, 120, 96, 560, 60);
  add_picture(this, picture::connect_steps, design(this, 160, 300, 480, 160));
  add_picture(this, picture::steps, design(this, 40, 190, 720, 98));
}

void connect_instructions_screen::on_primary_action() {
  if (host()) host()->show_screen(screen_name::connecting);
}

void connect_instructions_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  c.fill_rect(from_qrect(line1_), palette::kBackground);
  draw_text(c, "R24", line1_, palette::kText, text_layout::centred,
            QStringLiteral("Power off the ZR headset and connect it"));
  draw_text(c, "R24", line2_, palette::kText, text_layout::centred,
            QStringLiteral("to your PC using a standard USB cable."));
}

// ---- connecting -----------------------------------------------------------------------------

connecting_screen::connecting_screen(QWidget* parent) : dialog_base(screen_name::connecting, parent) {
  busy = true;
  title_ = design(this, 120, 64, 560, 120);
  spinner_ = add_picture(this, picture::spinner, design(this, 372, 304, 56, 56));
}

connecting_screen::~connecting_screen() {
  timer_.stop();
  controller().StopDetection();
  controller().StopUpdate();
}

void connecting_screen::set_angle(float a) {
  angle_ = a;
  spinner_->set_angle(a);
  spinner_->update();
}

void connecting_screen::on_show() {
  ticks_ = 0;
  set_angle(0);
  timer_.stop();
  // A refused start comes back as UM_DETECT_FAILED.
  if (controller().begin_detection(window()) == 0) timer_.start(kSpinnerTimer, this);
}

void connecting_screen::timerEvent(QTimerEvent* e) {
  if (e && e->timerId() != timer_.timerId()) return dialog_base::timerEvent(e);
  if (!isVisible()) return;
  float a = angle_ + 8;
  if (a >= 360) a -= 360;
  set_angle(a);
  if (++ticks_ >= kTickLimit) {
    timer_.stop();
    controller().detection_timed_out();
    on_primary_action();
  }
}

void connecting_screen::on_message(const window_message& m) {
  if (m.msg == UM_DETECT_DONE) {
    timer_.stop();
    controller().detection_done();
    on_primary_action();
  } else if (m.msg == UM_DETECT_FAILED) {
    timer_.stop();
    if (m.wparam == kStartOtherUpdater) {
      message_box(QWidget::window(), QString::fromLatin1(kOtherUpdaterText));
      if (host()) host()->show_screen(screen_name::home);
    } else if (m.wparam == 1) {
      show_busy_box();
      if (host()) host()->show_screen(screen_name::home);
    } else if (host()) {
      host()->show_screen(screen_name::connection_failed);
    }
  }
}

void connecting_screen::on_primary_action() {
  if (!host()) return;
  if (ticks_ >= kTickLimit)
    host()->show_screen(screen_name::connection_failed);
  else
    host()->show_screen(controller().up_to_date() ? screen_name::up_to_date : screen_name::versions);
}

void connecting_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  draw_text(c, "R24", title_, palette::kText, text_layout::centred, QStringLiteral("Please wait a moment"));
}

// ---- connection failure ---------------------------------------------------------------------

connection_failed_screen::connection_failed_screen(QWidget* parent)
    : dialog_base(screen_name::connection_failed, parent) {
  buttonShown = true;
  buttonCaption = button_caption::next;
  line1_ = design(this, 120, 64, 560, 60);
  line2_ = design(this, 120, 96, 560, 60);
  add_picture(this, picture::failure, design(this, 160, 300, 480, 160));
}

void connection_failed_screen::on_primary_action() {
  if (host()) host()->show_screen(screen_name::connecting);
}

void connection_failed_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  draw_text(c, "R24", line1_, palette::kText, text_layout::centred,
            QStringLiteral("Connection Failure. Ensure the headset is"));
  draw_text(c, "R24", line2_, palette::kText, text_layout::centred,
            QStringLiteral("powered off and properly connected to the PC."));
}

// ---- versions -------------------------------------------------------------------------------

version_screen::version_screen(QWidget* parent) : dialog_base(screen_name::versions, parent) {
  buttonShown = true;
  buttonCaption = button_caption::next;
  title_ = design(this, 80, 64, 640, 120);
  currentLabel_ = design(this, 90, 252, 282, 32);
  newLabel_ = design(this, 428, 252, 282, 32);
  currentValue_ = design(this, 90, 302, 282, 72);
  newValue_ = design(this, 428, 302, 282, 72);
  box_ = design(this, 308, 192, 184, 48);
  arrow_ = add_picture(this, picture::version_arrow, design(this, 380, 312, 40, 40));
  dropArrow_ = add_picture(this, picture::dropdown_arrow, design(this, 445, 200, 32, 32));
  dropArrow_->set_background(palette::kWhite);
  dropArrow_->setEnabled(false);
  dropArrow_->hide();
  list_ = new language_grid(this);
}

void version_screen::set_state(const QString& model, const QString& current, const QString& latest, bool dropdown,
                               const QString& language) {
  model_ = model;
  current_ = current;
  new_ = latest;
  dropdownShown_ = dropdown;
  selectedLanguage_ = language;
  dropArrow_->setVisible(dropdown);
  update();
}

void version_screen::on_show() {
  auto& c = controller();
  c.enter_versions(window());
  std::string model = c.model_name();
  model_ = model.empty() ? QStringLiteral("No Device") : qs(model);
  std::string cur = c.current_version();
  current_ = qs(c.normalize_version(cur.empty() ? "0.0" : cur));
  std::string latest = c.latest_version();
  new_ = qs(c.normalize_version(latest.empty() ? "0.0" : latest));
  ui_version_info info = c.GetVersionInfo();
  if (!info.entries.empty()) {
    selectedIndex_ = 0;
    selectedLanguage_ = qs(info.entries[0].language);
    dropdownShown_ = info.files_differ;
  } else {
    selectedLanguage_.clear();
    dropdownShown_ = false;
  }
  ignoreNextClick_ = false;
  dropArrow_->set_angle(0);
  dropArrow_->setVisible(dropdownShown_);
  repaint();
}

void version_screen::on_primary_action() {
  if (host()) host()->show_screen(screen_name::download);
}

void version_screen::mousePressEvent(QMouseEvent* e) {
  if (dropdownShown_ && box_.contains(e->position().toPoint())) {
    e->accept();
    return;
  }
  dialog_base::mousePressEvent(e);
}

void version_screen::mouseReleaseEvent(QMouseEvent* e) {
  QPoint pt = e->position().toPoint();
  if (!dropdownShown_ || !box_.contains(pt)) {
    ignoreNextClick_ = false;
    dialog_base::mouseReleaseEvent(e);
    return;
  }
  if (ignoreNextClick_) {
    ignoreNextClick_ = false;
    return;
  }
  ui_version_info info = controller().GetVersionInfo();
  if (info.entries.empty()) return;
  dropArrow_->set_angle(180);
  dropArrow_->update();
  std::vector<language_item> items;
  for (const auto& entry : info.entries) items.push_back({entry.language, native_language_name(entry.language)});
  list_->open(QRect(mapToGlobal(box_.topLeft()), box_.size()), items, selectedIndex_);
}

void version_screen::on_message(const window_message& m) {
  if (m.msg != UM_LANGUAGE_PICKED) return;
  dropArrow_->set_angle(0);
  dropArrow_->update();
  if (m.lparam == -2) {
    ignoreNextClick_ = true;
    return;
  }
  if (m.lparam == -1) return;
  auto& c = controller();
  selectedIndex_ = static_cast<int>(m.lparam);
  ui_version_info info = c.GetVersionInfo();
  if (m.lparam >= 0 && m.lparam < static_cast<lparam_t>(info.entries.size())) {
    const auto& entry = info.entries[static_cast<std::size_t>(m.lparam)];
    selectedLanguage_ = qs(entry.language);
    new_ = qs(c.pick_entry(selectedIndex_));
  }
  repaint();
}

void version_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  draw_text(c, "R24", title_, palette::kText, text_layout::centred,
            QStringLiteral("The %1 is ready for an update").arg(model_));
  draw_text(c, "R20", currentLabel_, palette::kSecondary, text_layout::centred, QStringLiteral("Current Version"));
  draw_text(c, "R20", newLabel_, palette::kSecondary, text_layout::centred, QStringLiteral("New Version"));
  draw_text(c, "HALVO60", currentValue_, palette::kDigits, text_layout::centred, current_);
  draw_text(c, "HALVO60", newValue_, palette::kAccent, text_layout::centred, new_);
  if (!dropdownShown_) return;
  double r = scaled(15) / 2.0;
  c.rounded_rect(rectf(box_.x() + 0.5, box_.y() + 0.5, box_.width() - 1.0, box_.height() - 1.0), r, palette::kWhite,
                 palette::kBoxFrame, 1);
  QString name = qs(native_language_name(selectedLanguage_.toStdString()));
  if (name.isEmpty()) name = QStringLiteral("Select Language");
  QRect text(QPoint(box_.x() + scaled(15), box_.y()),
             QPoint(box_.x() + box_.width() - 50, box_.y() + box_.height()) - QPoint(1, 1));
  draw_text(c, "R16", text, palette::kText, text_layout::left, name);
}

// ---- no update required, update complete ---------------------------------------------------

up_to_date_screen::up_to_date_screen(QWidget* parent) : dialog_base(screen_name::up_to_date, parent) {
  buttonShown = true;
  buttonCaption = button_caption::ok;
  line1_ = design(this, 80, 48, 640, 120);
  line2_ = design(this, 80, 80, 640, 120);
  label_ = design(this, 260, 252, 282, 32);
  value_ = design(this, 260, 302, 282, 72);
}

void up_to_date_screen::set_state(const QString& model, const QString& version) {
  model_ = model;
  version_ = version;
  update();
}

void up_to_date_screen::on_show() {
  version_ = qs(controller().current_version());
  model_ = qs(controller().model_name());
}

void up_to_date_screen::on_primary_action() {
  if (host()) host()->show_screen(screen_name::home);
}

void up_to_date_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  draw_text(c, "R24", line1_, palette::kText, text_layout::centred,
            QStringLiteral("The %1 is ready for an update.").arg(model_));
  draw_text(c, "R24", line2_, palette::kText, text_layout::centred, QStringLiteral("No update is required."));
  draw_text(c, "R20", label_, palette::kSecondary, text_layout::centred, QStringLiteral("Current Version"));
  draw_text(c, "HALVO60", value_, palette::kDigits, text_layout::centred, version_);
}

update_complete_screen::update_complete_screen(QWidget* parent) : dialog_base(screen_name::update_complete, parent) {
  buttonShown = true;
  buttonCaption = button_caption::ok;
  title_ = design(this, 120, 64, 560, 120);
  label_ = design(this, 260, 252, 282, 32);
  value_ = design(this, 260, 302, 282, 72);
  warningBox_ = design(this, 80, 400, 640, 84);
}

void update_complete_screen::set_version(const QString& version) {
  version_ = version;
  update();
}

void update_complete_screen::set_warning(const QString& warning) {
  warning_ = warning;
  update();
}

void update_complete_screen::on_show() {
  controller().set_target_window(window());
  std::string v = controller().current_version();
  version_ = v.empty() ? QStringLiteral("0.0") : qs(v);
  warning_ = qs(controller().update_warning_text());
  update();
}

void update_complete_screen::on_primary_action() {
  if (host()) host()->show_screen(screen_name::home);
}

void update_complete_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  draw_text(c, "R24", title_, palette::kText, text_layout::centred, QStringLiteral("Update Complete."));
  draw_text(c, "R20", label_, palette::kSecondary, text_layout::centred, QStringLiteral("Current Version"));
  draw_text(c, "HALVO60", value_, palette::kDigits, text_layout::centred, version_);
  // A sentence too long for one line: wrapped within its box, in the accent colour.
  if (!warning_.isEmpty()) {
    text_style style{"R16", palette::kAccent, h_align::centre, v_align::top, true};
    c.draw_text(from_qrect(warningBox_), style, warning_.toStdString());
  }
}

// ---- progress -------------------------------------------------------------------------------

progress_screen::progress_screen(screen_name name, QWidget* parent, QRect title, QString title_text, QRect subtitle)
    : dialog_base(name, parent), titleText_(std::move(title_text)) {
  busy = true;
  title_ = map_rect(title.x(), title.y(), title.width(), title.height(), size());
  subtitle_ = map_rect(subtitle.x(), subtitle.y(), subtitle.width(), subtitle.height(), size());
  number_ = design(this, 313, 284, 128, 56);
  percent_ = design(this, 400, 275, 128, 56);
  bar_ = design(this, 64, 380, 672, 12);
}

QRect progress_screen::bar_fill(int percentage) const {
  if (percentage <= 0) return {};
  int w = std::max(bar_.height(), percentage * bar_.width() / 100);
  return QRect(bar_.x(), bar_.y(), w, bar_.height());
}

void progress_screen::set_shown(int percentage) {
  if (percentage == shown_) return;
  shown_ = percentage;
  update(number_);
  update(bar_);
}

void progress_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  draw_text(c, "R24", title_, palette::kText, text_layout::centred, titleText_);
  draw_text(c, "R24", subtitle_, palette::kText, text_layout::centred, QStringLiteral("Please wait... "));
  c.fill_rect(from_qrect(number_), palette::kBackground);
  draw_text(c, "HALVO48", number_, palette::kText, text_layout::centred, QString::number(shown_));
  draw_text(c, "HALVO26", percent_, palette::kText, text_layout::centred_bottom, QStringLiteral("%"));
  double r = bar_.height() / 2.0;
  c.rounded_rect(rectf(from_qrect(bar_)), r, palette::kBarTrack);
  if (shown_ > 0) c.rounded_rect(rectf(from_qrect(bar_fill(shown_))), r, palette::kAccent);
}

download_screen::download_screen(QWidget* parent)
    : progress_screen(screen_name::download, parent, QRect(140, 64, 520, 120), QStringLiteral("Downloading Firmware"),
                      QRect(140, 96, 520, 120)) {}

download_screen::~download_screen() { timer_.stop(); }

void download_screen::on_show() {
  shown_ = 0;
  timer_.stop();
  // A refused start comes back as UM_DOWNLOAD_FAILED.
  if (controller().begin_download(window()) == 0) timer_.start(kDownloadPeriod, this);
}

void download_screen::timerEvent(QTimerEvent* e) {
  if (e && e->timerId() != timer_.timerId()) return dialog_base::timerEvent(e);
  if (!isVisible()) return;
  int p = shown_ + 5;
  set_shown(p >= 100 ? 99 : p);
}

void download_screen::on_message(const window_message& m) {
  if (m.msg == UM_DOWNLOAD_OK) {
    timer_.stop();
    controller().download_finished();
    shown_ = 100;
    repaint();
    sleep_ms(500);
    on_primary_action();
  } else if (m.msg == UM_DOWNLOAD_FAILED) {
    timer_.stop();
    if (m.wparam == 1) {
      show_busy_box();
      if (host()) host()->show_screen(screen_name::home);
      return;
    }
    controller().download_finished();
    dimmed_overlay overlay;
    overlay.create_over(main_of(this));
    overlay.setEnabled(false);
    download_failed_popup popup(qs(controller().model_name()), this);
    popup.exec();
    overlay.hide();
    // Whatever closed the popup, the way out is home: this screen has no button of its own.
    if (host()) host()->show_screen(screen_name::home);
  }
}

void download_screen::on_primary_action() {
  if (host()) host()->show_screen(screen_name::update);
}

update_screen::update_screen(QWidget* parent)
    : progress_screen(screen_name::update, parent, QRect(120, 64, 560, 120), QStringLiteral("Updating Firmware "),
                      QRect(120, 96, 560, 120)) {}

update_screen::~update_screen() {
  if (prompt_window() == window()) set_prompt_window(0);
  close_prompt();
  timer_.stop();
}

void update_screen::set_percentage(double p) {
  percentage_ = p;
  set_shown(static_cast<int>(p));
}

void update_screen::on_show() {
  percentage_ = 0;
  shown_ = 0;
  timer_.stop();
  // This screen becomes the prompt window; a refused start comes back as UM_UPDATE_FAILED.
  if (controller().begin_update(window()) == 0) {
    timer_.start(kUpdatePeriod, this);
    if (host()) host()->update_started();
  }
}

void update_screen::timerEvent(QTimerEvent* e) {
  if (e && e->timerId() != timer_.timerId()) return dialog_base::timerEvent(e);
  if (!isVisible()) return;
  if (percentage_ < 99) {
    double step = percentage_ < 30 ? 0.025 : percentage_ < 70 ? 0.01 : 0.005;
    if (random() % 7 == 0) step = 0;
    percentage_ = std::min(99.0, percentage_ + step);
  }
  int whole = static_cast<int>(percentage_);
  if (whole != shown_) set_shown(whole);
}

void update_screen::close_prompt() {
  setEnabled(true);
  prompt_.reset();
  overlay_.reset();
  controlsActive = true;
}

void update_screen::on_message(const window_message& m) {
  switch (m.msg) {
    case UM_UPDATE_OK: {
      timer_.stop();
      controller().update_finished(window());
      close_prompt();
      if (host() && !host()->update_ended()) return;
      shown_ = 100;
      percentage_ = 100.0;
      repaint();
      sleep_ms(500);
      on_primary_action();
      break;
    }
    case UM_UPDATE_FAILED: {
      timer_.stop();
      if (m.wparam == 1) {
        show_busy_box();
        if (host()) host()->show_screen(screen_name::home);
        return;
      }
      controller().update_finished(window());
      close_prompt();
      if (host() && !host()->update_ended()) return;
      QWidget* main = main_of(this);
      update_failed_popup popup(qs(controller().model_name()), static_cast<int>(m.lparam), main);
      dimmed_overlay overlay;
      overlay.create_over(main);
      overlay.setEnabled(false);
      popup.exec();
      overlay.hide();
      // Whatever closed the popup, the way out is home: this screen has no button of its own.
      if (host()) host()->show_screen(screen_name::home);
      break;
    }
    case UM_DEVICE_PROMPT: {
      if (prompt_window() != window()) return;
      QString name = m.wparam == 1 ? QStringLiteral("[-]") : QStringLiteral("Phone");
      if (prompt_) {
        prompt_->set_button_name(name);
        return;
      }
      timer_.stop();
      if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
      controlsActive = false;
      overlay_ = std::make_unique<dimmed_overlay>();
      overlay_->create_over(main_of(this));
      prompt_ = std::make_unique<hold_button_prompt>(name, this);
      prompt_->show();
      prompt_->raise();
      setEnabled(false);
      break;
    }
    case UM_DEVICE_PROMPT_DONE: {
      if (!prompt_ && !overlay_) return;
      close_prompt();
      if (prompt_window() == window()) timer_.start(kUpdatePeriod, this);
      break;
    }
    default: break;
  }
}

void update_screen::on_primary_action() {
  if (host()) host()->show_screen(screen_name::update_complete);
}

}  // namespace zr::ui
