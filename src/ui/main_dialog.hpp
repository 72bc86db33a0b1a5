// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's only window: it hosts the nine screens, shows one at a time, runs the
// start-up check once after its first paint, and stops the workers when it closes.
#include <functional>
#include <vector>

#include "platform/interrupts.hpp"
#include "ui/screens.hpp"

namespace zr::ui {

class NoteBar;
class shutdown_inhibitor;

class main_dialog : public dialog_base, public screen_host {
  Q_OBJECT
 public:
  explicit main_dialog(QWidget* parent = nullptr);
  ~main_dialog() override;

  void show_screen(screen_name s) override;
  QWidget* main_widget() override { return this; }
  dialog_base* current_screen() const { return currentScreen_; }
  dialog_base* screen(screen_name s) const;
  template <class T>
  T* screen_as(screen_name s) const {
    return dynamic_cast<T*>(screen(s));
  }
  bool is_busy_screen() const override { return currentScreen_ && currentScreen_->busy; }

  void update_started() override;
  bool update_ended() override;
  void close_refused() override;

  // A request from outside to end the program (a signal). While the update worker runs, the
  // first is held with a note and the program ends once the result has come (and been
  // recorded); a further one ends it at once. At any other time it ends now, as a close does.
  void on_interrupt(interrupt_kind kind);
  // 0, or 128 + the signal number once a request has ended the program.
  int exit_status() const { return exitStatus_; }
  bool update_running() const { return updateRunning_; }
  // The note over the busy screens (a refused close, a held request); empty when none shows.
  QString note_text() const;

  // Held from update_started() to update_ended(); none: nothing is held.
  shutdown_inhibitor* inhibitor = nullptr;
  // Ends the process at once with the status (tests replace it): no destructor runs, so the
  // temporary files are removed first.
  std::function<void(int status)> end_process_at_once = [](int status) { end_process_now(status); };

  // The start-up check run on the startup_check event; the program installs the self-update check.
  std::function<void(main_dialog&)> startup_check;
  // Told every screen that show_screen shows.
  std::function<void(screen_name)> on_screen_shown;
  bool startup_check_posted() const { return !firstShow_ && !awaitingPaint_; }

 protected:
  void on_message(const app_event& m) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void show_note(const QString& text, bool lasting);
  void end_program();
  bool firstShow_ = true;
  bool updateRunning_ = false;
  bool ending_ = false;
  interrupt_kind heldRequest_ = interrupt_kind::none;
  int exitStatus_ = 0;
  NoteBar* note_ = nullptr;
  bool awaitingPaint_ = false;
  std::vector<dialog_base*> screens_;
  dialog_base* currentScreen_ = nullptr;
};

}  // namespace zr::ui
