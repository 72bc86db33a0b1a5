// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The nine screens of the main dialog. Each holds its display state; setters store it and ask
// for a repaint, PaintContent draws it.
#include <QBasicTimer>
#include <memory>
#include <random>

#include "ui/toolkit.hpp"

namespace zr::ui {

class PopupPhone5;

enum screen_id : int {
  kHome = 312,
  kRecognitionInfo = 313,
  kLoading = 318,
  kFailConnection = 315,
  kUpdateStart = 316,
  kAlreadyFirmware = 317,
  kUpdateFinish = 9,
  kDownload = 320,
  kUpdate = 321,
};

// The home screen's subtitle names the platform the program runs on.
QString platform_subtitle();

class ViewController : public CDefaultDialog {
  Q_OBJECT
 public:
  explicit ViewController(QWidget* parent);
  void OnShowView() override;
  void OnPrimaryAction() override;

 protected:
  void PaintContent(canvas& c) override;

 private:
  QRect subtitle_, brand_, series_, label_;
  CAppPngImage* picture_;
};

class RecognitionInfoView : public CDefaultDialog {
  Q_OBJECT
 public:
  explicit RecognitionInfoView(QWidget* parent);
  void OnPrimaryAction() override;

 protected:
  void PaintContent(canvas& c) override;

 private:
  QRect line1_, line2_;
};

class LoadingView : public CDefaultDialog {
  Q_OBJECT
 public:
  explicit LoadingView(QWidget* parent);
  ~LoadingView() override;
  void OnShowView() override;
  void OnPrimaryAction() override;  // the decision

  float angle() const { return angle_; }
  int ticks() const { return ticks_; }
  void set_angle(float a);
  CAppPngImage* spinner() const { return spinner_; }
  bool timer_active() const { return timer_.isActive(); }
  // One spinner timer tick (tests drive the timer by hand).
  void tick() { timerEvent(nullptr); }

 protected:
  void PaintContent(canvas& c) override;
  void on_message(const window_message& m) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  QRect title_;
  CAppPngImage* spinner_;
  QBasicTimer timer_;
  float angle_ = 0;
  int ticks_ = 0;
};

class FailConnectionView : public CDefaultDialog {
  Q_OBJECT
 public:
  explicit FailConnectionView(QWidget* parent);
  void OnPrimaryAction() override;

 protected:
  void PaintContent(canvas& c) override;

 private:
  QRect line1_, line2_;
};

class FirmwareUpdateStartView : public CDefaultDialog {
  Q_OBJECT
 public:
  explicit FirmwareUpdateStartView(QWidget* parent);
  void OnShowView() override;
  void OnPrimaryAction() override;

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
  CLanguageListBox* list() const { return list_; }
  CAppPngImage* dropdown_arrow() const { return dropArrow_; }

 protected:
  void PaintContent(canvas& c) override;
  void on_message(const window_message& m) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QRect title_, currentLabel_, newLabel_, currentValue_, newValue_, box_;
  CAppPngImage* arrow_;
  CAppPngImage* dropArrow_;
  CLanguageListBox* list_;
  QString model_, current_, new_, selectedLanguage_;
  int selectedIndex_ = 0;
  bool dropdownShown_ = false;
  bool ignoreNextClick_ = false;
};

class AlreadyFirmware : public CDefaultDialog {
  Q_OBJECT
 public:
  explicit AlreadyFirmware(QWidget* parent);
  void OnShowView() override;
  void OnPrimaryAction() override;
  void set_state(const QString& model, const QString& version);
  QString model_text() const { return model_; }
  QString version_text() const { return version_; }

 protected:
  void PaintContent(canvas& c) override;

 private:
  QRect line1_, line2_, label_, value_;
  QString model_, version_;
};

class FirmwareUpdateFinish : public CDefaultDialog {
  Q_OBJECT
 public:
  explicit FirmwareUpdateFinish(QWidget* parent);
  void OnShowView() override;
  void OnPrimaryAction() override;
  void set_version(const QString& version);
  QString version_text() const { return version_; }
  // What the update left undone; drawn under the version when not empty.
  void set_warning(const QString& warning);
  QString warning_text() const { return warning_; }

 protected:
  void PaintContent(canvas& c) override;

 private:
  QRect title_, label_, value_, warningBox_;
  QString version_, warning_;
};

// The percentage, sign and bar that both progress screens draw.
class progress_screen : public CDefaultDialog {
  Q_OBJECT
 public:
  progress_screen(int resource_id, QWidget* parent, QRect title, QString title_text, QRect subtitle);
  int shown_percentage() const { return shown_; }
  QRect bar_rect() const { return bar_; }
  QRect number_rect() const { return number_; }
  // The filled part of the bar for a percentage (empty at 0).
  QRect bar_fill(int percentage) const;

 protected:
  void PaintContent(canvas& c) override;
  void set_shown(int percentage);

  int shown_ = 0;

 private:
  QRect title_, subtitle_, number_, percent_, bar_;
  QString titleText_;
};

class FirmwareDownload : public progress_screen {
  Q_OBJECT
 public:
  explicit FirmwareDownload(QWidget* parent);
  ~FirmwareDownload() override;
  void OnShowView() override;
  void OnPrimaryAction() override;
  void set_percentage(int p) { set_shown(p); }
  bool timer_active() const { return timer_.isActive(); }
  void tick() { timerEvent(nullptr); }

 protected:
  void on_message(const window_message& m) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  QBasicTimer timer_;
};

class FirmwareUpdate : public progress_screen {
  Q_OBJECT
 public:
  explicit FirmwareUpdate(QWidget* parent);
  ~FirmwareUpdate() override;
  void OnShowView() override;
  void OnPrimaryAction() override;
  void set_percentage(double p);
  double percentage() const { return percentage_; }
  PopupPhone5* prompt() const { return prompt_.get(); }
  bool timer_active() const { return timer_.isActive(); }
  // The random draw of the estimate (tests fix it).
  std::function<unsigned()> random = [this] { return static_cast<unsigned>(rng_()); };
  void tick() { timerEvent(nullptr); }

 protected:
  void on_message(const window_message& m) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  void close_prompt();
  QBasicTimer timer_;
  double percentage_ = 0;
  std::unique_ptr<PopupPhone5> prompt_;
  std::unique_ptr<DimmedWindow> overlay_;
  std::minstd_rand rng_{std::random_device{}()};
};

}  // namespace zr::ui
