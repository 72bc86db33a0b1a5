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

// Gives the popups a frameless window of fixed size, centred on the owner's window as it is shown,
// whose pixels come from the popup's own paint(). A result popup runs modally until its one drawn
// button is released, which accepts it. The hold-button prompt is modeless and ignores close
// requests, so it stays until its owner destroys it. Background erasing is off, so paint() has to
// cover the whole area.
popup_base::popup_base(int w, int h, QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  setFixedSize(w, h);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void popup_base::centre_on_owner() {
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  if (!owner) return;
  // With the owner at x 100 and 800 wide, a popup 424 wide lands at 100 + (800 - 424) / 2 = 288.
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

// The base is initialised before look_, so w and h are read before the look is moved from.
result_popup::result_popup(result_look look, QWidget* owner)
    : popup_base(look.w, look.h, owner), look_(std::move(look)) {}

void result_popup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  qt_canvas c(p);
  paint(c, qt_metrics());
}

void result_popup::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && button_rect().contains(e->position().toPoint())) {
    accept();
    return;
  }
  QDialog::mouseReleaseEvent(e);
}

hold_button_prompt::hold_button_prompt(const QString& button_name, QWidget* owner)
    : popup_base(scaled(424), scaled(172), owner), look_(hold_button_look(button_name.toStdString())) {
  setModal(false);
  // With this as the context object, the connection ends when the prompt is destroyed.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive && isVisible()) raise();
  });
}

void hold_button_prompt::closeEvent(QCloseEvent* e) { e->ignore(); }

void hold_button_prompt::set_button_name(const QString& name) {
  look_.button_name = name.toStdString();
  update();
}

void hold_button_prompt::paintEvent(QPaintEvent*) {
  QPainter p(this);
  qt_canvas c(p);
  paint(c, qt_metrics());
}

}  // namespace zr::ui
