// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five popups over the dimmed main dialog. They draw everything themselves.
#include <QDialog>
#include <QString>

#include "screens/canvas.hpp"

namespace zr::ui {

class popup_base : public QDialog {
  Q_OBJECT
 public:
  popup_base(int design_w, int design_h, QWidget* owner);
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
  // titled: a title line over the message; without, the message takes the title's place.
  result_popup(bool titled, int design_w, int design_h, QWidget* owner);
  QRect title_rect() const { return title_; }
  QRect message_rect() const { return message_; }
  QRect button_rect() const { return button_; }
  QString title_text() const { return titleText_; }
  QString message_text() const { return messageText_; }
  QString button_text() const { return buttonText_; }
  int button_corner() const { return buttonCorner_; }
  void paint(canvas& c, text_metrics& m) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

  QRect title_, message_, button_;
  QString titleText_, messageText_, buttonText_;
  const char* titleFont_ = "R20B";
  const char* messageFont_ = "R16";
  int buttonCorner_ = 0;
};

class update_failed_popup : public result_popup {
  Q_OBJECT
 public:
  update_failed_popup(const QString& model, int error_code, QWidget* owner);
};

class download_failed_popup : public result_popup {
  Q_OBJECT
 public:
  download_failed_popup(const QString& model, QWidget* owner);
};

class network_error_popup : public result_popup {
  Q_OBJECT
 public:
  explicit network_error_popup(QWidget* owner);
};

class new_updater_popup : public result_popup {
  Q_OBJECT
 public:
  explicit new_updater_popup(QWidget* owner);
};

// The modeless prompt to hold a headset button; closed by its owner. The procedure waits for
// the button meanwhile, so the prompt refuses every other close (the window manager's close,
// Alt+F4, Escape), as the busy screens do: its instruction would be gone and the wait unseen.
class hold_button_prompt : public popup_base {
  Q_OBJECT
 public:
  hold_button_prompt(const QString& button_name, QWidget* owner);
  void set_button_name(const QString& name);
  QString button_name() const { return buttonName_; }
  QString upper_line() const;
  void paint(canvas& c, text_metrics& m) const override;
  void reject() override {}

 protected:
  void paintEvent(QPaintEvent*) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  QString buttonName_;
  QRect title_, upper_, lower_;
};

}  // namespace zr::ui
