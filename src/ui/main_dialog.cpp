// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_dialog.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <string>

#include "platform/temporaries.hpp"
#include "ui/controller_port.hpp"
#include "ui/font_registry.hpp"
#include "ui/geometry.hpp"
#include "ui/qt_canvas.hpp"
#include "ui/shutdown_inhibitor.hpp"

namespace zr::ui {

// ---- the note and the ways out --------------------------------------------------------------

namespace {
constexpr const char* kCloseRefusedNote =
    "The updater is working with the headset. The window can be closed once it is done.";
constexpr const char* kRequestHeldNote =
    "Stopping now may leave the headset in its download mode. The update goes on, and the updater ends once it "
    "is done.";
constexpr const char* kEndedWhileWriting =
    "Interrupted: stopped while the firmware was being written; the headset may be left in its download mode. "
    "Keep it connected and run the update again.\n";
// A refused close's note goes away by itself; a held request's stays until the program ends.
constexpr int kCloseNoteMs = 5000;
}  // namespace

// A line of text over the bottom of the busy screens, above whatever screen is shown.
class NoteBar : public QWidget {
 public:
  explicit NoteBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(map_rect(64, 436, 672, 60, parent->size()));
    hideTimer_.setSingleShot(true);
    QObject::connect(&hideTimer_, &QTimer::timeout, this, [this] { hide(); });
    hide();
  }
  void show_text(const QString& text, bool lasting) {
    // A lasting note is not replaced by a passing one.
    if (lasting_ && isVisible() && !lasting) return;
    text_ = text;
    lasting_ = lasting;
    if (lasting)
      hideTimer_.stop();
    else
      hideTimer_.start(kCloseNoteMs);
    show();
    raise();
    update();
  }
  QString text() const { return isVisible() ? text_ : QString(); }
  void dismiss_passing() {
    if (!lasting_) hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    qt_canvas qc(p);
    canvas& c = qc;
    const zr::ui::rect all{0, 0, width(), height()};
    c.rounded_rect(rectf(all), scaled(12), palette::kButtonBar);
    text_style style{"R16", palette::kText, h_align::centre, v_align::middle, true};
    style.or_default = true;
    c.draw_text(all.adjusted(scaled(16), 0, -scaled(16), 0), style, text_.toStdString());
  }

 private:
  QString text_;
  bool lasting_ = false;
  QTimer hideTimer_;
};

main_dialog::main_dialog(QWidget* parent) : dialog_base(screen_name::none, parent) {
  setWindowTitle(QString::fromLatin1(kAppTitle));
  setWindowIcon(QIcon(QStringLiteral(":/icon/128")));
  screens_ = {new home_screen(this),
              new connect_instructions_screen(this),
              new connecting_screen(this),
              new connection_failed_screen(this),
              new version_screen(this),
              new up_to_date_screen(this),
              new update_complete_screen(this),
              new download_screen(this),
              new update_screen(this)};
  for (auto* s : screens_) {
    s->set_host(this);
    s->move(0, 0);
    s->hide();
    s->installEventFilter(this);
  }
  currentScreen_ = screens_.front();
  currentScreen_->show();
}

main_dialog::~main_dialog() {
  for (auto* s : screens_) s->removeEventFilter(this);
}

dialog_base* main_dialog::screen(screen_name name) const {
  for (auto* s : screens_)
    if (s->name() == name) return s;
  return nullptr;
}

void main_dialog::show_screen(screen_name name) {
  dialog_base* next = screen(name);
  if (!next || next == currentScreen_) return;
  setUpdatesEnabled(false);
  // A refused close's note belongs to the busy screens.
  if (note_ && !next->busy) note_->dismiss_passing();
  currentScreen_->hide();
  next->on_show();
  next->show();
  currentScreen_ = next;
  setUpdatesEnabled(true);
  update();
  if (on_screen_shown) on_screen_shown(name);
}

void main_dialog::showEvent(QShowEvent* e) {
  dialog_base::showEvent(e);
  if (firstShow_) {
    firstShow_ = false;
    awaitingPaint_ = true;
    update();
  }
}

// The start-up check is posted from the first paint of the shown screen, so the home screen
// is on the screen before the check blocks the window.
bool main_dialog::eventFilter(QObject* watched, QEvent* e) {
  if (awaitingPaint_ && e->type() == QEvent::Paint && watched == currentScreen_) {
    awaitingPaint_ = false;
    post_to_self(events::startup_check{});
  }
  return dialog_base::eventFilter(watched, e);
}

void main_dialog::on_message(const app_event& m) {
  if (std::holds_alternative<events::startup_check>(m) && startup_check) startup_check(*this);
}

void main_dialog::closeEvent(QCloseEvent* e) {
  // A busy screen refuses every way of closing, as its close cross does: the worker would
  // otherwise carry on unseen and keep the process alive.
  if (is_busy_screen()) {
    e->ignore();
    close_refused();
    return;
  }
  controller().close();
  dialog_base::closeEvent(e);
}

QString main_dialog::note_text() const { return note_ ? note_->text() : QString(); }

void main_dialog::show_note(const QString& text, bool lasting) {
  if (!note_) note_ = new NoteBar(this);
  note_->show_text(text, lasting);
}

void main_dialog::close_refused() { show_note(QString::fromLatin1(kCloseRefusedNote), false); }

void main_dialog::update_started() {
  updateRunning_ = true;
  if (inhibitor) inhibitor->take();
}

bool main_dialog::update_ended() {
  if (!updateRunning_) return !ending_;
  updateRunning_ = false;
  if (inhibitor) inhibitor->release();
  if (heldRequest_ == interrupt_kind::none) return true;
  // The worker recorded the attempt before it posted its result: nothing is lost now.
  exitStatus_ = interrupt_exit_status(heldRequest_);
  end_program();
  return false;
}

void main_dialog::on_interrupt(interrupt_kind kind) {
  if (kind == interrupt_kind::none || ending_) return;
  if (!updateRunning_) {
    exitStatus_ = interrupt_exit_status(kind);
    end_program();
    return;
  }
  if (heldRequest_ == interrupt_kind::none) {
    heldRequest_ = kind;
    show_note(QString::fromLatin1(kRequestHeldNote), true);
    std::fprintf(stderr, "%s\n", kRequestHeldNote);
    return;
  }
  // Asked again: the user insists, as a second Ctrl-C does on the command line.
  ending_ = true;
  controller().record_interrupted_update();
  if (inhibitor) inhibitor->release();
  std::fputs(kEndedWhileWriting, stderr);
  std::fflush(nullptr);
  remove_registered_temporaries();
  end_process_at_once(interrupt_exit_status(heldRequest_));
}

void main_dialog::end_program() {
  ending_ = true;
  controller().close();
  // The modal popups' loops run inside this dialog's: they end first.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d != this && d->isVisible() && d->isModal()) d->done(0);
  done(QDialog::Rejected);
}

}  // namespace zr::ui
