// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five popups over the dimmed main dialog. They draw everything themselves.
#include <QDialog>
#include <QString>

#include "screens/canvas.hpp"
#include "screens/popup_looks.hpp"
#include "ui/geometry.hpp"
#include "ui/toolkit.hpp"

namespace zr::ui {

class popup_base : public QDialog {
  Q_OBJECT
 public:
  // w x h pixels.
  popup_base(int w, int h, QWidget* owner);
  virtual void paint(canvas& c, text_metrics& m) const = 0;
  // Centres the popup on its owner's window.
  void centre_on_owner();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
};

// The four result popups: a card, a title, a message and one dark button.
class result_popup : public popup_base {
  Q_OBJECT
 public:
  result_popup(result_look look, QWidget* owner);
  QRect title_rect() const { return qrect(look_.title); }
  QRect message_rect() const { return qrect(look_.message); }
  QRect button_rect() const { return qrect(look_.button); }
  QString title_text() const { return qs(look_.title_text); }
  QString message_text() const { return qs(look_.message_text); }
  QString button_text() const { return qs(look_.button_text); }
  int button_corner() const { return look_.button_corner; }
  void paint(canvas& c, text_metrics& m) const override { look_.paint(c, m); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  result_look look_;
};

class update_failed_popup : public result_popup {
  Q_OBJECT
 public:
  update_failed_popup(const QString& model, int error_code, QWidget* owner)
      : result_popup(update_failed_look(model.toStdString(), error_code), owner) {}
};

class download_failed_popup : public result_popup {
  Q_OBJECT
 public:
  download_failed_popup(const QString& model, QWidget* owner)
      : result_popup(download_failed_look(model.toStdString()), owner) {}
};

class network_error_popup : public result_popup {
  Q_OBJECT
 public:
  explicit network_error_popup(QWidget* owner) : result_popup(network_error_look(), owner) {}
};

class new_updater_popup : public result_popup {
  Q_OBJECT
 public:
  explicit new_updater_popup(QWidget* owner) : result_popup(new_updater_look(), owner) {}
};

// The modeless prompt to hold a headset button; closed by its owner. The procedure waits for
// the button meanwhile, so the prompt refuses every other close (the window manager's close,
// Alt+F4, Escape), as the busy screens do: its instruction would be gone and the wait unseen.
class hold_button_prompt : public popup_base {
  Q_OBJECT
 public:
  hold_button_prompt(const QString& button_name, QWidget* owner);
  void set_button_name(const QString& name);
  QString button_name() const { return qs(look_.button_name); }
  QString upper_line() const { return qs(look_.upper_line()); }
  void reject() override {}
  void paint(canvas& c, text_metrics&) const override { look_.paint(c); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  prompt_look look_;
};

}  // namespace zr::ui
