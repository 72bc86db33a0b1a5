// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/popups.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/font_registry.hpp"
#include "ui/geometry.hpp"
#include "ui/qt_canvas.hpp"
#include "ui/toolkit.hpp"

namespace zr::ui {

popup_base::popup_base(int design_w, int design_h, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  setFixedSize(scaled(design_w), scaled(design_h));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void popup_base::centre_on_owner() {
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  if (!owner) return;
  QRect g = owner->geometry();
  move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
}

void popup_base::showEvent(QShowEvent* e) {
  centre_on_owner();
  QDialog::showEvent(e);
}

void popup_base::keyPressEvent(QKeyEvent* e) {
  if (!swallow_dialog_keys(e)) QDialog::keyPressEvent(e);
}

result_popup::result_popup(bool titled, int design_w, int design_h, QWidget* owner)
    : popup_base(design_w, design_h, owner) {
  int w = width(), h = height();
  auto t = [](double n) { return scaled_trunc(n); };
  if (!titled) {
    message_ = QRect(QPoint(0, t(40)), QPoint(w, t(80)) - QPoint(1, 1));
    button_ = QRect(QPoint(t(30), h - t(80)), QPoint(w - t(30), h - t(25)) - QPoint(1, 1));
  } else {
    title_ = QRect(QPoint(0, t(40)), QPoint(w, t(80)) - QPoint(1, 1));
    message_ = QRect(QPoint(t(20), t(90)), QPoint(w - t(20), h - t(100)) - QPoint(1, 1));
    button_ = QRect(QPoint(t(30), h - t(80)), QPoint(w - t(30), h - t(30)) - QPoint(1, 1));
  }
  buttonCorner_ = scaled(25);
}

void result_popup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  qt_canvas c(p);
  paint(c, qt_metrics());
}

void result_popup::paint(canvas& c, text_metrics& m) const {
  const zr::ui::rect all{0, 0, width(), height()};
  c.fill_rect(all, palette::kBlack);
  double r = scaled(25) / 2.0;
  c.rounded_rect(rectf(all), r, palette::kWhite);
  if (!titleText_.isEmpty()) draw_text(c, titleFont_, title_, palette::kText, text_layout::centred, titleText_);
  // One line of the message after another, each as high as the font's line; lines that run out
  // of the message's box are cut off at it.
  if (const int line = m.line_height(messageFont_); line > 0) {
    int y = message_.y();
    c.push_clip({0, message_.y(), width(), message_.height()});
    text_style style{messageFont_, palette::kText, h_align::centre, v_align::top, false, false};
    for (const QString& text : messageText_.split(QLatin1Char('\n'))) {
      c.draw_text({message_.x(), y, message_.width(), line}, style, text.toStdString());
      y += line;
    }
    c.pop_clip();
  }
  double br = buttonCorner_ / 2.0;
  c.rounded_rect(rectf(button_.x(), button_.y(), button_.width(), button_.height()), br, palette::kText);
  draw_text(c, "R16", button_, palette::kWhite, text_layout::centred, buttonText_);
}

void result_popup::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && button_.contains(e->position().toPoint())) {
    accept();
    return;
  }
  QDialog::mouseReleaseEvent(e);
}

update_failed_popup::update_failed_popup(const QString& model, int error_code, QWidget* owner)
    : result_popup(true, 424, 278, owner) {
  titleText_ = QStringLiteral("Update Failed.");
  messageText_ = QStringLiteral(
                     "The firmware update for the %1 was\nunsuccessful. Please reconnect the headset and\ntry "
                     "again.\n Error Code : %2")
                     .arg(model, QString::number(error_code));
  buttonText_ = QStringLiteral("Try again");
}

download_failed_popup::download_failed_popup(const QString& model, QWidget* owner)
    : result_popup(true, 424, 252, owner) {
  titleText_ = QStringLiteral("Download Failed.");
  messageText_ =
      QStringLiteral("Unable to download the %1 firmware. Please \ncheck your internet connection and try again.")
          .arg(model);
  buttonText_ = QStringLiteral("Try again");
  buttonCorner_ = 30;
}

network_error_popup::network_error_popup(QWidget* owner) : result_popup(true, 424, 252, owner) {
  titleText_ = QStringLiteral("Network Error.");
  messageText_ = QStringLiteral("Please check your internet connection and try \nagain.");
  buttonText_ = QStringLiteral("Try again");
}

new_updater_popup::new_updater_popup(QWidget* owner) : result_popup(false, 435, 224, owner) {
  messageText_ = QStringLiteral("A new version of the Updater Software is available. \nPlease upgrade now");
  messageFont_ = "R16B";
  buttonText_ = QStringLiteral("Next");
}

hold_button_prompt::hold_button_prompt(const QString& button_name, QWidget* owner)
    : popup_base(424, 172, owner), buttonName_(button_name) {
  int w = width();
  auto l = [](double n) { return scaled(n); };
  title_ = QRect(QPoint(l(24), l(40)), QPoint(w - l(24), l(72)) - QPoint(1, 1));
  QRect message(QPoint(l(24), l(84)), QPoint(w - l(24), l(132)) - QPoint(1, 1));
  int mid = message.y() + message.height() / 2;
  upper_ = QRect(message.x(), message.y(), message.width(), mid - message.y());
  lower_ = QRect(message.x(), mid, message.width(), message.y() + message.height() - mid);
  setModal(false);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive && isVisible()) raise();
  });
}

void hold_button_prompt::closeEvent(QCloseEvent* e) { e->ignore(); }

void hold_button_prompt::set_button_name(const QString& name) {
  buttonName_ = name;
  update();
}

QString hold_button_prompt::upper_line() const {
  return QStringLiteral("Press and hold the %1 Button until this").arg(buttonName_);
}

void hold_button_prompt::paintEvent(QPaintEvent*) {
  QPainter p(this);
  qt_canvas c(p);
  paint(c, qt_metrics());
}

void hold_button_prompt::paint(canvas& c, text_metrics&) const {
  const zr::ui::rect all{0, 0, width(), height()};
  c.fill_rect(all, palette::kBlack);
  double r = scaled(32) / 2.0;
  c.rounded_rect(rectf(all), r, palette::kWhite);
  draw_text(c, "M20", title_, palette::kText, text_layout::centred, QStringLiteral("Continue on your Device"));
  draw_text(c, "R16", upper_, palette::kText, text_layout::centred, upper_line());
  draw_text(c, "R16", lower_, palette::kText, text_layout::centred, QStringLiteral("message disappears."));
}

}  // namespace zr::ui
