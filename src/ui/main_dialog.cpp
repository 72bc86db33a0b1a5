#include "ui/main_dialog.hpp"

#include <QCloseEvent>
#include <QIcon>

#include "ui/controller_port.hpp"

namespace zr::ui {

MainDialog::MainDialog(QWidget* parent) : CDefaultDialog(319, parent) {
  setWindowTitle(QString::fromLatin1(kAppTitle));
  setWindowIcon(QIcon(QStringLiteral(":/icon/128")));
  screens_ = {new ViewController(this),       new RecognitionInfoView(this),     new LoadingView(this),
              new FailConnectionView(this),   new FirmwareUpdateStartView(this), new AlreadyFirmware(this),
              new FirmwareUpdateFinish(this), new FirmwareDownload(this),        new FirmwareUpdate(this)};
  for (auto* s : screens_) {
    s->set_host(this);
    s->move(0, 0);
    s->hide();
    s->installEventFilter(this);
  }
  currentScreen_ = screens_.front();
  currentScreen_->show();
}

MainDialog::~MainDialog() {
  for (auto* s : screens_) s->removeEventFilter(this);
}

CDefaultDialog* MainDialog::screen(int resource_id) const {
  for (auto* s : screens_)
    if (s->resource_id() == resource_id) return s;
  return nullptr;
}

void MainDialog::ShowScreen(int resource_id) {
  CDefaultDialog* next = screen(resource_id);
  if (!next || next == currentScreen_) return;
  setUpdatesEnabled(false);
  currentScreen_->hide();
  next->OnShowView();
  next->show();
  currentScreen_ = next;
  setUpdatesEnabled(true);
  update();
  if (on_screen_shown) on_screen_shown(resource_id);
}

void MainDialog::showEvent(QShowEvent* e) {
  CDefaultDialog::showEvent(e);
  if (firstShow_) {
    firstShow_ = false;
    awaitingPaint_ = true;
    update();
  }
}

// The start-up check is posted from the first paint of the shown screen, so the home screen
// is on the screen before the check blocks the window.
bool MainDialog::eventFilter(QObject* watched, QEvent* e) {
  if (awaitingPaint_ && e->type() == QEvent::Paint && watched == currentScreen_) {
    awaitingPaint_ = false;
    post_to_self(UM_STARTUP_CHECK, 0, 0);
  }
  return CDefaultDialog::eventFilter(watched, e);
}

void MainDialog::on_message(const window_message& m) {
  if (m.msg == UM_STARTUP_CHECK && startup_check) startup_check(*this);
}

void MainDialog::closeEvent(QCloseEvent* e) {
  // A busy screen refuses every way of closing, as its close cross does: the worker would
  // otherwise carry on unseen and keep the process alive.
  if (is_busy_screen()) {
    e->ignore();
    return;
  }
  controller().close();
  CDefaultDialog::closeEvent(e);
}

}  // namespace zr::ui
