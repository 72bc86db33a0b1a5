#pragma once
// The program's only window: it hosts the nine screens, shows one at a time, runs the
// start-up check once after its first paint, and stops the workers when it closes.
#include <functional>
#include <vector>

#include "ui/screens.hpp"

namespace zr::ui {

class MainDialog : public CDefaultDialog, public screen_host {
  Q_OBJECT
 public:
  explicit MainDialog(QWidget* parent = nullptr);
  ~MainDialog() override;

  void ShowScreen(int resource_id) override;
  QWidget* main_widget() override { return this; }
  CDefaultDialog* current_screen() const { return currentScreen_; }
  CDefaultDialog* screen(int resource_id) const;
  template <class T>
  T* screen_as(int resource_id) const {
    return dynamic_cast<T*>(screen(resource_id));
  }
  bool is_busy_screen() const override { return currentScreen_ && currentScreen_->busy; }

  // The start-up check run on UM_STARTUP_CHECK; the program installs the self-update check.
  std::function<void(MainDialog&)> startup_check;
  // Told the resource ID of every screen that ShowScreen shows.
  std::function<void(int)> on_screen_shown;
  bool startup_check_posted() const { return !firstShow_ && !awaitingPaint_; }

 protected:
  void on_message(const window_message& m) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool firstShow_ = true;
  bool awaitingPaint_ = false;
  std::vector<CDefaultDialog*> screens_;
  CDefaultDialog* currentScreen_ = nullptr;
};

}  // namespace zr::ui
