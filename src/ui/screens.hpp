// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The nine screens of the main dialog. Each holds its display state; setters store it and ask
// for a repaint, paint_content draws it.
#include <QBasicTimer>
#include <memory>
#include <random>

#include "screens/screen_looks.hpp"
#include "ui/toolkit.hpp"

namespace zr::ui {

// Gives each step of the update dialog its own dialog_base subclass. The base turns a button
// release into on_primary_action, hands events posted by other threads to on_message, and fills
// the background before it calls paint_content. Setters only change stored state, which the next
// paint reads. Screens that move by themselves own a QBasicTimer, which has no signal and calls
// the timerEvent of its object. The download and update screens share their number and bar through
// progress_screen.
class hold_button_prompt;

class home_screen : public dialog_base {
  Q_OBJECT
 public:
  explicit home_screen(QWidget* parent);
  void on_show() override;
  void on_primary_action() override;

 protected:
  // Replaces the base version, which is what draws the chrome (close box, logo, button), so an
  // override has to paint that as well if it is to appear.
  void paint_content(canvas& c) override;

 private:
  // A plain pointer in a class without a destructor: the control's life has to come from its Qt
  // parent.
  picture_control* picture_;
};

class connect_instructions_screen : public dialog_base {
  Q_OBJECT
 public:
  explicit connect_instructions_screen(QWidget* parent);
  void on_primary_action() override;

 protected:
  void paint_content(canvas& c) override;

 private:
};

class connecting_screen : public dialog_base {
  Q_OBJECT
 public:
  explicit connecting_screen(QWidget* parent);
  ~connecting_screen() override;
  void on_show() override;
  void on_primary_action() override;  // the decision

  float angle() const { return angle_; }
  int ticks() const { return ticks_; }
  void set_angle(float a);
  picture_control* spinner() const { return spinner_; }
  bool timer_active() const { return timer_.isActive(); }
  // One spinner timer tick (tests drive the timer by hand).
  void tick() { timerEvent(nullptr); }

 protected:
  void paint_content(canvas& c) override;
  void on_message(const app_event& m) override;
  // Must not read e: tick() passes a null pointer.
  void timerEvent(QTimerEvent* e) override;

 private:
  picture_control* spinner_;
  QBasicTimer timer_;
  float angle_ = 0;
  int ticks_ = 0;
};

class connection_failed_screen : public dialog_base {
  Q_OBJECT
 public:
  explicit connection_failed_screen(QWidget* parent);
  void on_primary_action() override;

 protected:
  void paint_content(canvas& c) override;

 private:
};

class version_screen : public dialog_base {
  Q_OBJECT
 public:
  explicit version_screen(QWidget* parent);
  void on_show() override;
  void on_primary_action() override;

  // Takes all the values in one call, so no paint can show a new model beside an old version.
  void set_state(const QString& model, const QString& current, const QString& latest, bool dropdown,
                 const QString& language);
  QString model_text() const { return model_; }
  QString current_text() const { return current_; }
  QString new_text() const { return new_; }
  bool dropdown_shown() const { return dropdownShown_; }
  bool ignore_next_click() const { return ignoreNextClick_; }
  int selected_index() const { return selectedIndex_; }
  QString selected_language() const { return selectedLanguage_; }
  QRect dropdown_box() const { return box_; }
  language_grid* list() const { return list_; }
  picture_control* dropdown_arrow() const { return dropArrow_; }

 protected:
  void paint_content(canvas& c) override;
  // A language_grid reports to its owner by this route, as language_picked with the cell's index,
  // -1 for a release elsewhere or -2 for one over the anchor.
  void on_message(const app_event& m) override;
  // This and the release handler replace those of dialog_base, which run the close box, logo,
  // button and window drag. Clicks this screen does not use must be passed on to them.
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QRect box_;
  picture_control* arrow_;
  picture_control* dropArrow_;
  language_grid* list_;
  QString model_, current_, new_, selectedLanguage_;
  int selectedIndex_ = 0;
  bool dropdownShown_ = false;
  bool ignoreNextClick_ = false;
};

class up_to_date_screen : public dialog_base {
  Q_OBJECT
 public:
  explicit up_to_date_screen(QWidget* parent);
  void on_show() override;
  void on_primary_action() override;
  void set_state(const QString& model, const QString& version);
  QString model_text() const { return model_; }
  QString version_text() const { return version_; }

 protected:
  void paint_content(canvas& c) override;

 private:
  QString model_, version_;
};

class update_complete_screen : public dialog_base {
  Q_OBJECT
 public:
  explicit update_complete_screen(QWidget* parent);
  void on_show() override;
  void on_primary_action() override;
  void set_version(const QString& version);
  QString version_text() const { return version_; }
  // What the update left undone; drawn under the version when not empty.
  void set_warning(const QString& warning);
  QString warning_text() const { return warning_; }

 protected:
  void paint_content(canvas& c) override;

 private:
  QString version_, warning_;
};

// The percentage, sign and bar that both progress screens draw.
class progress_screen : public dialog_base {
  Q_OBJECT
 public:
  progress_screen(screen_name name, QWidget* parent, progress_look look);
  int shown_percentage() const { return shown_; }
  QRect bar_rect() const { return bar_; }
  QRect number_rect() const { return number_; }
  // The filled part of the bar for a percentage (empty at 0).
  QRect bar_fill(int percentage) const;

 protected:
  void paint_content(canvas& c) override;
  // Protected, so outside code changes the number only through what a derived screen offers, such
  // as set_percentage.
  void set_shown(int percentage);

  int shown_ = 0;

 private:
  progress_look look_;
  QRect number_, bar_;
};

class download_screen : public progress_screen {
  Q_OBJECT
 public:
  explicit download_screen(QWidget* parent);
  ~download_screen() override;
  void on_show() override;
  void on_primary_action() override;
  void set_percentage(int p) { set_shown(p); }
  bool timer_active() const { return timer_.isActive(); }
  void tick() { timerEvent(nullptr); }

 protected:
  void on_message(const app_event& m) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  QBasicTimer timer_;
};

class update_screen : public progress_screen {
  Q_OBJECT
 public:
  explicit update_screen(QWidget* parent);
  // Has to be defined where hold_button_prompt is a complete type, because destroying prompt_
  // deletes one and this header only forward-declares it.
  ~update_screen() override;
  void on_show() override;
  void on_primary_action() override;
  void set_percentage(double p);
  double percentage() const { return percentage_; }
  hold_button_prompt* prompt() const { return prompt_.get(); }
  bool timer_active() const { return timer_.isActive(); }
  // The random draw of the estimate (tests fix it).
  std::function<unsigned()> random = [this] { return static_cast<unsigned>(rng_()); };
  void tick() { timerEvent(nullptr); }

 protected:
  void on_message(const app_event& m) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  void close_prompt();
  QBasicTimer timer_;
  // A double, while shown_ is an int: three steps of 0.4 add up to 1.2 here, but would each be cut
  // to 0 in an int.
  double percentage_ = 0;
  std::unique_ptr<hold_button_prompt> prompt_;
  std::unique_ptr<dimmed_overlay> overlay_;
  // Declared after random, whose default reads it, so random must not be called while earlier
  // members are being initialised. The engine yields 1 to 2147483646, so the default draw is never
  // 0.
  std::minstd_rand rng_{std::random_device{}()};
};

}  // namespace zr::ui
