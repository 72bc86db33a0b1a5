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

CAppPngImage* picture_control(QWidget* parent, picture png, QRect r) {
  auto* img = new CAppPngImage(parent);
  img->setGeometry(r);
  img->LoadPng(png);
  return img;
}

// The main dialog a popup's overlay covers.
QWidget* main_of(CDefaultDialog* screen) {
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

ViewController::ViewController(QWidget* parent) : CDefaultDialog(kHome, parent) {
  buttonShown = true;
  buttonKind = 1;
  subtitle_ = design(this, 216, 88, 380, 38);
  brand_ = design(this, 201, 138, 210, 56);
  series_ = design(this, 427, 138, 110, 56);
  label_ = design(this, 547, 154, 68, 40);
  picture_ = picture_control(this, picture::home_headset, design(this, 0, 232, 800, 200));
}

void ViewController::OnShowView() {
  controller().enter_home(window());
  update();
}

void ViewController::OnPrimaryAction() {
  if (on_start_pressed) on_start_pressed();
  switch (controller().start_pressed()) {
    case start_result::busy: show_busy_box(); break;
    case start_result::connecting:
      if (host()) host()->ShowScreen(kLoading);
      break;
    case start_result::connect_instructions:
      if (host()) host()->ShowScreen(kRecognitionInfo);
      break;
  }
}

void ViewController::PaintContent(canvas& c) {
  CDefaultDialog::PaintContent(c);
  c.fill_rect(from_qrect(subtitle_), palette::kBackground);
  draw_text(c, "M24", subtitle_, palette::kSecondary, text_layout::centred, platform_subtitle());
  draw_text(c, "HALVO48", brand_, palette::kText, text_layout::centred, QStringLiteral("HALVO"));
  draw_text(c, "HALVO48", series_, palette::kText, text_layout::centred, QStringLiteral("ZR"));
  draw_text(c, "M24", label_, palette::kText, text_layout::centred, QStringLiteral("Series"));
}

// ---- connect instructions -------------------------------------------------------------------

RecognitionInfoView::RecognitionInfoView(QWidget* parent) : CDefaultDialog(kRecognitionInfo, parent) {
  buttonShown = true;
  buttonKind = 2;
  line1_ = design(this, 120, 64, 560, 60);
  line2_ = design(this, 120, 96, 560, 60);
  picture_control(this, picture::connect_steps, design(this, 160, 300, 480, 160));
  picture_control(this, picture::steps, design(this, 40, 190, 720, 98));
}

void RecognitionInfoView::OnPrimaryAction() {
  if (host()) host()->ShowScreen(kLoading);
}

void RecognitionInfoView::PaintContent(canvas& c) {
  CDefaultDialog::PaintContent(c);
  c.fill_rect(from_qrect(line1_), palette::kBackground);
  draw_text(c, "R24", line1_, palette::kText, text_layout::centred,
            QStringLiteral("Power off the ZR headset and connect it"));
  draw_text(c, "R24", line2_, palette::kText, text_layout::centred,
            QStringLiteral("to your PC using a standard USB cable."));
}

// ---- connecting -----------------------------------------------------------------------------

LoadingView::LoadingView(QWidget* parent) : CDefaultDialog(kLoading, parent) {
  busy = true;
  title_ = design(this, 120, 64, 560, 120);
  spinner_ = picture_control(this, picture::spinner, design(this, 372, 304, 56, 56));
}

LoadingView::~LoadingView() {
  timer_.stop();
  controller().StopDetection();
  controller().StopUpdate();
}

void LoadingView::set_angle(float a) {
  angle_ = a;
  spinner_->set_angle(a);
  spinner_->update();
}

void LoadingView::OnShowView() {
  ticks_ = 0;
  set_angle(0);
  timer_.stop();
  // A refused start comes back as UM_DETECT_FAILED.
  if (controller().begin_detection(window()) == 0) timer_.start(kSpinnerTimer, this);
}

void LoadingView::timerEvent(QTimerEvent* e) {
  if (e && e->timerId() != timer_.timerId()) return CDefaultDialog::timerEvent(e);
  if (!isVisible()) return;
  float a = angle_ + 8;
  if (a >= 360) a -= 360;
  set_angle(a);
  if (++ticks_ >= kTickLimit) {
    timer_.stop();
    controller().detection_timed_out();
    OnPrimaryAction();
  }
}

void LoadingView::on_message(const window_message& m) {
  if (m.msg == UM_DETECT_DONE) {
    timer_.stop();
    controller().detection_done();
    OnPrimaryAction();
  } else if (m.msg == UM_DETECT_FAILED) {
    timer_.stop();
    if (m.wparam == kStartOtherUpdater) {
      message_box(QWidget::window(), QString::fromLatin1(kOtherUpdaterText));
      if (host()) host()->ShowScreen(kHome);
    } else if (m.wparam == 1) {
      show_busy_box();
      if (host()) host()->ShowScreen(kHome);
    } else if (host()) {
      host()->ShowScreen(kFailConnection);
    }
  }
}

void LoadingView::OnPrimaryAction() {
  if (!host()) return;
  if (ticks_ >= kTickLimit)
    host()->ShowScreen(kFailConnection);
  else
    host()->ShowScreen(controller().up_to_date() ? kAlreadyFirmware : kUpdateStart);
}

void LoadingView::PaintContent(canvas& c) {
  CDefaultDialog::PaintContent(c);
  draw_text(c, "R24", title_, palette::kText, text_layout::centred, QStringLiteral("Please wait a moment"));
}

// ---- connection failure ---------------------------------------------------------------------

FailConnectionView::FailConnectionView(QWidget* parent) : CDefaultDialog(kFailConnection, parent) {
  buttonShown = true;
  buttonKind = 2;
  line1_ = design(this, 120, 64, 560, 60);
  line2_ = design(this, 120, 96, 560, 60);
  picture_control(this, picture::failure, design(this, 160, 300, 480, 160));
}

void FailConnectionView::OnPrimaryAction() {
  if (host()) host()->ShowScreen(kLoading);
}

void FailConnectionView::PaintContent(canvas& c) {
  CDefaultDialog::PaintContent(c);
  draw_text(c, "R24", line1_, palette::kText, text_layout::centred,
            QStringLiteral("Connection Failure. Ensure the headset is"));
  draw_text(c, "R24", line2_, palette::kText, text_layout::centred,
            QStringLiteral("powered off and properly connected to the PC."));
}

// ---- versions -------------------------------------------------------------------------------

FirmwareUpdateStartView::FirmwareUpdateStartView(QWidget* parent) : CDefaultDialog(kUpdateStart, parent) {
  buttonShown = true;
  buttonKind = 2;
  title_ = design(this, 80, 64, 640, 120);
  currentLabel_ = design(this, 90, 252, 282, 32);
  newLabel_ = design(this, 428, 252, 282, 32);
  currentValue_ = design(this, 90, 302, 282, 72);
  newValue_ = design(this, 428, 302, 282, 72);
  box_ = design(this, 308, 192, 184, 48);
  arrow_ = picture_control(this, picture::version_arrow, design(this, 380, 312, 40, 40));
  dropArrow_ = picture_control(this, picture::dropdown_arrow, design(this, 445, 200, 32, 32));
  dropArrow_->set_background(palette::kWhite);
  dropArrow_->setEnabled(false);
  dropArrow_->hide();
  list_ = new CLanguageListBox(this);
}

void FirmwareUpdateStartView::set_state(const QString& model, const QString& current, const QString& latest,
                                        bool dropdown, const QString& language) {
  model_ = model;
  current_ = current;
  new_ = latest;
  dropdownShown_ = dropdown;
  selectedLanguage_ = language;
  dropArrow_->setVisible(dropdown);
  update();
}

void FirmwareUpdateStartView::OnShowView() {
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

void FirmwareUpdateStartView::OnPrimaryAction() {
  if (host()) host()->ShowScreen(kDownload);
}

void FirmwareUpdateStartView::mousePressEvent(QMouseEvent* e) {
  if (dropdownShown_ && box_.contains(e->position().toPoint())) {
    e->accept();
    return;
  }
  CDefaultDialog::mousePressEvent(e);
}

void FirmwareUpdateStartView::mouseReleaseEvent(QMouseEvent* e) {
  QPoint pt = e->position().toPoint();
  if (!dropdownShown_ || !box_.contains(pt)) {
    ignoreNextClick_ = false;
    CDefaultDialog::mouseReleaseEvent(e);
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
  std::vector<LanguageItem> items;
  for (const auto& entry : info.entries) items.push_back({entry.language, NativeLanguageName(entry.language)});
  list_->Open(QRect(mapToGlobal(box_.topLeft()), box_.size()), items, selectedIndex_);
}

void FirmwareUpdateStartView::on_message(const window_message& m) {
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

void FirmwareUpdateStartView::PaintContent(canvas& c) {
  CDefaultDialog::PaintContent(c);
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
  QString name = qs(NativeLanguageName(selectedLanguage_.toStdString()));
  if (name.isEmpty()) name = QStringLiteral("Select Language");
  QRect text(QPoint(box_.x() + scaled(15), box_.y()),
             QPoint(box_.x() + box_.width() - 50, box_.y() + box_.height()) - QPoint(1, 1));
  draw_text(c, "R16", text, palette::kText, text_layout::left, name);
}

// ---- no update required, update complete ---------------------------------------------------

AlreadyFirmware::AlreadyFirmware(QWidget* parent) : CDefaultDialog(kAlreadyFirmware, parent) {
  buttonShown = true;
  buttonKind = 3;
  line1_ = design(this, 80, 48, 640, 120);
  line2_ = design(this, 80, 80, 640, 120);
  label_ = design(this, 260, 252, 282, 32);
  value_ = design(this, 260, 302, 282, 72);
}

void AlreadyFirmware::set_state(const QString& model, const QString& version) {
  model_ = model;
  version_ = version;
  update();
}

void AlreadyFirmware::OnShowView() {
  version_ = qs(controller().current_version());
  model_ = qs(controller().model_name());
}

void AlreadyFirmware::OnPrimaryAction() {
  if (host()) host()->ShowScreen(kHome);
}

void AlreadyFirmware::PaintContent(canvas& c) {
  CDefaultDialog::PaintContent(c);
  draw_text(c, "R24", line1_, palette::kText, text_layout::centred,
            QStringLiteral("The %1 is ready for an update.").arg(model_));
  draw_text(c, "R24", line2_, palette::kText, text_layout::centred, QStringLiteral("No update is required."));
  draw_text(c, "R20", label_, palette::kSecondary, text_layout::centred, QStringLiteral("Current Version"));
  draw_text(c, "HALVO60", value_, palette::kDigits, text_layout::centred, version_);
}

FirmwareUpdateFinish::FirmwareUpdateFinish(QWidget* parent) : CDefaultDialog(kUpdateFinish, parent) {
  buttonShown = true;
  buttonKind = 3;
  title_ = design(this, 120, 64, 560, 120);
  label_ = design(this, 260, 252, 282, 32);
  value_ = design(this, 260, 302, 282, 72);
  warningBox_ = design(this, 80, 400, 640, 84);
}

void FirmwareUpdateFinish::set_version(const QString& version) {
  version_ = version;
  update();
}

void FirmwareUpdateFinish::set_warning(const QString& warning) {
  warning_ = warning;
  update();
}

void FirmwareUpdateFinish::OnShowView() {
  controller().set_target_window(window());
  std::string v = controller().current_version();
  version_ = v.empty() ? QStringLiteral("0.0") : qs(v);
  warning_ = qs(controller().update_warning_text());
  update();
}

void FirmwareUpdateFinish::OnPrimaryAction() {
  if (host()) host()->ShowScreen(kHome);
}

void FirmwareUpdateFinish::PaintContent(canvas& c) {
  CDefaultDialog::PaintContent(c);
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

progress_screen::progress_screen(int resource_id, QWidget* parent, QRect title, QString title_text, QRect subtitle)
    : CDefaultDialog(resource_id, parent), titleText_(std::move(title_text)) {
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

void progress_screen::PaintContent(canvas& c) {
  CDefaultDialog::PaintContent(c);
  draw_text(c, "R24", title_, palette::kText, text_layout::centred, titleText_);
  draw_text(c, "R24", subtitle_, palette::kText, text_layout::centred, QStringLiteral("Please wait... "));
  c.fill_rect(from_qrect(number_), palette::kBackground);
  draw_text(c, "HALVO48", number_, palette::kText, text_layout::centred, QString::number(shown_));
  draw_text(c, "HALVO26", percent_, palette::kText, text_layout::centred_bottom, QStringLiteral("%"));
  double r = bar_.height() / 2.0;
  c.rounded_rect(rectf(from_qrect(bar_)), r, palette::kBarTrack);
  if (shown_ > 0) c.rounded_rect(rectf(from_qrect(bar_fill(shown_))), r, palette::kAccent);
}

FirmwareDownload::FirmwareDownload(QWidget* parent)
    : progress_screen(kDownload, parent, QRect(140, 64, 520, 120), QStringLiteral("Downloading Firmware"),
                      QRect(140, 96, 520, 120)) {}

FirmwareDownload::~FirmwareDownload() { timer_.stop(); }

void FirmwareDownload::OnShowView() {
  shown_ = 0;
  timer_.stop();
  // A refused start comes back as UM_DOWNLOAD_FAILED.
  if (controller().begin_download(window()) == 0) timer_.start(kDownloadPeriod, this);
}

void FirmwareDownload::timerEvent(QTimerEvent* e) {
  if (e && e->timerId() != timer_.timerId()) return CDefaultDialog::timerEvent(e);
  if (!isVisible()) return;
  int p = shown_ + 5;
  set_shown(p >= 100 ? 99 : p);
}

void FirmwareDownload::on_message(const window_message& m) {
  if (m.msg == UM_DOWNLOAD_OK) {
    timer_.stop();
    controller().download_finished();
    shown_ = 100;
    repaint();
    sleep_ms(500);
    OnPrimaryAction();
  } else if (m.msg == UM_DOWNLOAD_FAILED) {
    timer_.stop();
    if (m.wparam == 1) {
      show_busy_box();
      if (host()) host()->ShowScreen(kHome);
      return;
    }
    controller().download_finished();
    DimmedWindow overlay;
    overlay.CreateOver(main_of(this));
    overlay.setEnabled(false);
    PopupDownloadFailed popup(qs(controller().model_name()), this);
    popup.exec();
    overlay.hide();
    // Whatever closed the popup, the way out is home: this screen has no button of its own.
    if (host()) host()->ShowScreen(kHome);
  }
}

void FirmwareDownload::OnPrimaryAction() {
  if (host()) host()->ShowScreen(kUpdate);
}

FirmwareUpdate::FirmwareUpdate(QWidget* parent)
    : progress_screen(kUpdate, parent, QRect(120, 64, 560, 120), QStringLiteral("Updating Firmware "),
                      QRect(120, 96, 560, 120)) {}

FirmwareUpdate::~FirmwareUpdate() {
  if (prompt_window() == window()) set_prompt_window(0);
  close_prompt();
  timer_.stop();
}

void FirmwareUpdate::set_percentage(double p) {
  percentage_ = p;
  set_shown(static_cast<int>(p));
}

void FirmwareUpdate::OnShowView() {
  percentage_ = 0;
  shown_ = 0;
  timer_.stop();
  // This screen becomes the prompt window; a refused start comes back as UM_UPDATE_FAILED.
  if (controller().begin_update(window()) == 0) {
    timer_.start(kUpdatePeriod, this);
    if (host()) host()->update_started();
  }
}

void FirmwareUpdate::timerEvent(QTimerEvent* e) {
  if (e && e->timerId() != timer_.timerId()) return CDefaultDialog::timerEvent(e);
  if (!isVisible()) return;
  if (percentage_ < 99) {
    double step = percentage_ < 30 ? 0.025 : percentage_ < 70 ? 0.01 : 0.005;
    if (random() % 7 == 0) step = 0;
    percentage_ = std::min(99.0, percentage_ + step);
  }
  int whole = static_cast<int>(percentage_);
  if (whole != shown_) set_shown(whole);
}

void FirmwareUpdate::close_prompt() {
  setEnabled(true);
  prompt_.reset();
  overlay_.reset();
  controlsActive = true;
}

void FirmwareUpdate::on_message(const window_message& m) {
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
      OnPrimaryAction();
      break;
    }
    case UM_UPDATE_FAILED: {
      timer_.stop();
      if (m.wparam == 1) {
        show_busy_box();
        if (host()) host()->ShowScreen(kHome);
        return;
      }
      controller().update_finished(window());
      close_prompt();
      if (host() && !host()->update_ended()) return;
      QWidget* main = main_of(this);
      PopupUpdateFailed popup(qs(controller().model_name()), static_cast<int>(m.lparam), main);
      DimmedWindow overlay;
      overlay.CreateOver(main);
      overlay.setEnabled(false);
      popup.exec();
      overlay.hide();
      // Whatever closed the popup, the way out is home: this screen has no button of its own.
      if (host()) host()->ShowScreen(kHome);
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
      overlay_ = std::make_unique<DimmedWindow>();
      overlay_->CreateOver(main_of(this));
      prompt_ = std::make_unique<PopupPhone5>(name, this);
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

void FirmwareUpdate::OnPrimaryAction() {
  if (host()) host()->ShowScreen(kUpdateFinish);
}

}  // namespace zr::ui
