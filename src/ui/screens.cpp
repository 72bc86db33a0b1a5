// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screens.hpp"

#include <QMouseEvent>
#include <QTimerEvent>
#include <cmath>

#include "platform/clock.hpp"
#include "screens/screen_looks.hpp"
#include "ui/controller_port.hpp"
#include "ui/font_registry.hpp"
#include "ui/geometry.hpp"
#include "ui/popups.hpp"
#include "ui/startup_check.hpp"

namespace zr::ui {

namespace {
// Drives the updater's steps: home, connecting (after instructions if needed), versions or up to
// date, download, update, complete and home again. On being shown, a working screen resets its
// state and asks the controller to start its worker, passing window() so that the results come
// back to its on_message(). There it stops its timer, reports to the controller and has the host
// show the next screen. The timers only animate and, while connecting, limit the wait; progress
// figures are estimates, not reports from the worker. The paint methods rebuild or copy a look and
// fill in the screen's current values.
constexpr int kSpinnerTimer = 33;
constexpr int kDownloadPeriod = 100;
constexpr int kUpdatePeriod = 50;
// Spinner ticks before detection is given up: 300 ticks of 33 ms are about 9.9 seconds.
constexpr int kTickLimit = 300;

// The parent widget owns the new control and deletes it, so callers may keep the pointer or drop
// it.
picture_control* add_picture(QWidget* parent, const picture_spot& spot) {
  auto* img = new picture_control(parent);
  img->setGeometry(qrect(spot.r));
  img->set_picture(spot.pic);
  img->set_background(spot.background);
  return img;
}

// The main dialog a popup's overlay covers.
QWidget* main_of(dialog_base* screen) {
  // The qualified call reaches QWidget's window(), the top-level widget; the unqualified window()
  // used elsewhere in this file is what the controller is given.
  return screen->host() ? screen->host()->main_widget() : screen->QWidget::window();
}
}  // namespace

// ---- home -----------------------------------------------------------------------------------

home_screen::home_screen(QWidget* parent) : dialog_base(screen_name::home, parent) {
  buttonShown = true;
  buttonCaption = button_caption::start;
  picture_ = add_picture(this, home_for(width(), height()).headset);
}

void home_screen::on_show() {
  controller().enter_home(window());
  update();
}

void home_screen::on_primary_action() {
  // The hook runs before the controller is asked, so it is called even when the answer is busy.
  if (on_start_pressed) on_start_pressed();
  switch (controller().start_pressed()) {
    case start_result::busy: show_busy_box(); break;
    case start_result::connecting:
      if (host()) host()->show_screen(screen_name::connecting);
      break;
    case start_result::connect_instructions:
      if (host()) host()->show_screen(screen_name::connect_instructions);
      break;
  }
}

void home_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  home_for(width(), height()).paint(c);
}

// ---- connect instructions -------------------------------------------------------------------

connect_instructions_screen::connect_instructions_screen(QWidget* parent)
    : dialog_base(screen_name::connect_instructions, parent) {
  buttonShown = true;
  buttonCaption = button_caption::next;
  const instructions_look l = instructions_for(width(), height());
  add_picture(this, l.connect);
  add_picture(this, l.steps);
}

void connect_instructions_screen::on_primary_action() {
  if (host()) host()->show_screen(screen_name::connecting);
}

void connect_instructions_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  instructions_for(width(), height()).paint(c);
}

// ---- connecting -----------------------------------------------------------------------------

connecting_screen::connecting_screen(QWidget* parent) : dialog_base(screen_name::connecting, parent) {
  busy = true;
  spinner_ = add_picture(this, connecting_for(width(), height()).spinner);
}

connecting_screen::~connecting_screen() {
  // Detection and update are both stopped here, so that neither goes on for a screen that is gone.
  timer_.stop();
  controller().StopDetection();
  controller().StopUpdate();
}

void connecting_screen::set_angle(float a) {
  angle_ = a;
  spinner_->set_angle(a);
  spinner_->update();
}

void connecting_screen::on_show() {
  // The count must restart with every attempt: on_primary_action() takes a full count as a
  // timeout, and a retry would otherwise go straight back to the failure screen.
  ticks_ = 0;
  set_angle(0);
  timer_.stop();
  // A refused start comes back as detection_failed.
  if (controller().begin_detection(window()) == 0) timer_.start(kSpinnerTimer, this);
}

void connecting_screen::timerEvent(QTimerEvent* e) {
  // Ticks of other timers belong to the base class; a null event counts as a tick of this one.
  if (e && e->timerId() != timer_.timerId()) return dialog_base::timerEvent(e);
  // Ticks that arrive while the screen is hidden neither turn the spinner nor count towards the
  // limit.
  if (!isVisible()) return;
  // Eight degrees a tick make a full turn in 45 ticks, about 1.5 seconds; 352 + 8 wraps to 0.
  float a = angle_ + 8;
  if (a >= 360) a -= 360;
  set_angle(a);
  // The timer stops first, so the timeout is reported once. ticks_ stays at the limit, which sends
  // on_primary_action() to the failure screen.
  if (++ticks_ >= kTickLimit) {
    timer_.stop();
    controller().detection_timed_out();
    on_primary_action();
  }
}

void connecting_screen::on_message(const app_event& m) {
  std::visit(overloaded{
                 [&](const events::detection_finished&) {
                   timer_.stop();
                   controller().detection_done();
                   on_primary_action();
                 },
                 [&](const events::detection_failed& f) {
                   // Stopped before any box opens: a modal box runs its own event loop, in which
                   // further ticks could reach the limit and change the screen underneath it.
                   timer_.stop();
                   if (f.reason == detect_failure::other_updater) {
                     message_box(QWidget::window(), QString::fromLatin1(kOtherUpdaterText));
                     if (host()) host()->show_screen(screen_name::home);
                   } else if (f.reason == detect_failure::busy) {
                     show_busy_box();
                     if (host()) host()->show_screen(screen_name::home);
                   } else if (host()) {
                     host()->show_screen(screen_name::connection_failed);
                   }
                 },
                 [](const auto&) {},
             },
             m);
}

void connecting_screen::on_primary_action() {
  if (!host()) return;
  // Reached from the timeout and from a finished detection alike; the tick count tells them apart.
  if (ticks_ >= kTickLimit)
    host()->show_screen(screen_name::connection_failed);
  else
    host()->show_screen(controller().up_to_date() ? screen_name::up_to_date : screen_name::versions);
}

void connecting_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  connecting_for(width(), height()).paint(c);
}

// ---- connection failure ---------------------------------------------------------------------

connection_failed_screen::connection_failed_screen(QWidget* parent)
    : dialog_base(screen_name::connection_failed, parent) {
  buttonShown = true;
  buttonCaption = button_caption::next;
  add_picture(this, failure_for(width(), height()).failure);
}

void connection_failed_screen::on_primary_action() {
  if (host()) host()->show_screen(screen_name::connecting);
}

void connection_failed_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  failure_for(width(), height()).paint(c);
}

// ---- versions -------------------------------------------------------------------------------

version_screen::version_screen(QWidget* parent) : dialog_base(screen_name::versions, parent) {
  buttonShown = true;
  buttonCaption = button_caption::next;
  const versions_look l = versions_for(width(), height());
  box_ = qrect(l.box);
  arrow_ = add_picture(this, l.arrow);
  dropArrow_ = add_picture(this, l.dropdown_arrow);
  // The drop-down arrow lies over the language box; a disabled widget takes no mouse events, so
  // clicks on it are left to this screen.
  dropArrow_->setEnabled(false);
  dropArrow_->hide();
  list_ = new language_grid(this);
}

void version_screen::set_state(const QString& model, const QString& current, const QString& latest, bool dropdown,
                               const QString& language) {
  model_ = model;
  current_ = current;
  new_ = latest;
  dropdownShown_ = dropdown;
  selectedLanguage_ = language;
  dropArrow_->setVisible(dropdown);
  update();
}

void version_screen::on_show() {
  auto& c = controller();
  c.enter_versions(window());
  std::string model = c.model_name();
  model_ = model.empty() ? QStringLiteral("No Device") : qs(model);
  std::string cur = c.current_version();
  // An empty version is shown as "0.0", normalised like a real one.
  current_ = qs(c.normalize_version(cur.empty() ? "0.0" : cur));
  std::string latest = c.latest_version();
  new_ = qs(c.normalize_version(latest.empty() ? "0.0" : latest));
  ui_version_info info = c.GetVersionInfo();
  if (!info.entries.empty()) {
    selectedIndex_ = 0;
    selectedLanguage_ = qs(info.entries[0].language);
    // The language box works as a drop-down only when the entries' files differ; otherwise the
    // language is shown without a choice.
    dropdownShown_ = info.files_differ;
  } else {
    selectedLanguage_.clear();
    dropdownShown_ = false;
  }
  ignoreNextClick_ = false;
  dropArrow_->set_angle(0);
  dropArrow_->setVisible(dropdownShown_);
  repaint();
}

void version_screen::on_primary_action() {
  if (host()) host()->show_screen(screen_name::download);
}

void version_screen::mousePressEvent(QMouseEvent* e) {
  // The press is taken here so that the base class does not act on it; the list opens on the
  // release.
  if (dropdownShown_ && box_.contains(e->position().toPoint())) {
    e->accept();
    return;
  }
  dialog_base::mousePressEvent(e);
}

void version_screen::mouseReleaseEvent(QMouseEvent* e) {
  QPoint pt = e->position().toPoint();
  if (!dropdownShown_ || !box_.contains(pt)) {
    // A release elsewhere ends the click that closed the list, so the next click on the box opens
    // it again.
    ignoreNextClick_ = false;
    dialog_base::mouseReleaseEvent(e);
    return;
  }
  // This release belongs to the press that closed the open list; without the flag the same click
  // would open it again at once.
  if (ignoreNextClick_) {
    ignoreNextClick_ = false;
    return;
  }
  ui_version_info info = controller().GetVersionInfo();
  if (info.entries.empty()) return;
  dropArrow_->set_angle(180);
  dropArrow_->update();
  std::vector<language_item> items;
  // Items are added in the order of the entries, so the index that comes back with language_picked
  // also indexes info.entries.
  for (const auto& entry : info.entries) items.push_back({entry.language, native_language_name(entry.language)});
  // The list is placed in screen coordinates, hence mapToGlobal(). The choice arrives later, as a
  // language_picked message.
  list_->open(QRect(mapToGlobal(box_.topLeft()), box_.size()), items, selectedIndex_);
}

void version_screen::on_message(const app_event& m) {
  const auto* picked = std::get_if<events::language_picked>(&m);
  if (!picked) return;
  // The arrow turns back however the list was closed, with or without a choice.
  dropArrow_->set_angle(0);
  dropArrow_->update();
  // The list was closed by a press on the box itself, and the release of that press is still to
  // come; mouseReleaseEvent() has to skip it.
  if (picked->index == events::language_picked::kClosedOnBox) {
    ignoreNextClick_ = true;
    return;
  }
  if (picked->index == events::language_picked::kClosedElsewhere) return;
  auto& c = controller();
  selectedIndex_ = picked->index;
  ui_version_info info = c.GetVersionInfo();
  // The entries are fetched anew, so the index is checked against them before use. The controller
  // is told of the choice and returns the version to show as the new one.
  if (picked->index >= 0 && static_cast<std::size_t>(picked->index) < info.entries.size()) {
    const auto& entry = info.entries[static_cast<std::size_t>(picked->index)];
    selectedLanguage_ = qs(entry.language);
    new_ = qs(c.pick_entry(selectedIndex_));
  }
  repaint();
}

void version_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  versions_look l = versions_for(width(), height());
  l.model = model_.toStdString();
  l.current = current_.toStdString();
  l.latest = new_.toStdString();
  l.language = selectedLanguage_.toStdString();
  l.dropdown = dropdownShown_;
  l.paint(c);
}

// ---- no update required, update complete ---------------------------------------------------

up_to_date_screen::up_to_date_screen(QWidget* parent) : dialog_base(screen_name::up_to_date, parent) {
  buttonShown = true;
  buttonCaption = button_caption::ok;
}

void up_to_date_screen::set_state(const QString& model, const QString& version) {
  model_ = model;
  version_ = version;
  update();
}

void up_to_date_screen::on_show() {
  version_ = qs(controller().current_version());
  model_ = qs(controller().model_name());
}

void up_to_date_screen::on_primary_action() {
  if (host()) host()->show_screen(screen_name::home);
}

void up_to_date_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  up_to_date_look l = up_to_date_for(width(), height());
  l.model = model_.toStdString();
  l.version = version_.toStdString();
  l.paint(c);
}

update_complete_screen::update_complete_screen(QWidget* parent) : dialog_base(screen_name::update_complete, parent) {
  buttonShown = true;
  buttonCaption = button_caption::ok;
}

void update_complete_screen::set_version(const QString& version) {
  version_ = version;
  update();
}

void update_complete_screen::set_warning(const QString& warning) {
  warning_ = warning;
  update();
}

void update_complete_screen::on_show() {
  // The controller's target moves to this screen, which unlike the working screens starts no
  // worker that would be given its window.
  controller().set_target_window(window());
  std::string v = controller().current_version();
  version_ = v.empty() ? QStringLiteral("0.0") : qs(v);
  warning_ = qs(controller().update_warning_text());
  update();
}

void update_complete_screen::on_primary_action() {
  if (host()) host()->show_screen(screen_name::home);
}

void update_complete_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  complete_look l = complete_for(width(), height());
  l.version = version_.toStdString();
  l.warning = warning_.toStdString();
  l.paint(c);
}

// ---- progress -------------------------------------------------------------------------------

progress_screen::progress_screen(screen_name name, QWidget* parent, progress_look look)
    : dialog_base(name, parent), look_(std::move(look)) {
  // While a busy screen is current, the main dialog refuses to close.
  busy = true;
  number_ = qrect(look_.number);
  bar_ = qrect(look_.bar);
}

QRect progress_screen::bar_fill(int percentage) const { return qrect(look_.bar_fill(percentage)); }

void progress_screen::set_shown(int percentage) {
  // Timers call this repeatedly, often with an unchanged value; returning early saves the repaint.
  // A change redraws the number and the bar, not the whole screen.
  if (percentage == shown_) return;
  shown_ = percentage;
  update(number_);
  update(bar_);
}

void progress_screen::paint_content(canvas& c) {
  dialog_base::paint_content(c);
  progress_look l = look_;
  l.shown = shown_;
  l.paint(c);
}

// The look is an argument to the base constructor, so it is made before the widget exists and
// takes the scaled design size instead of width() and height().
download_screen::download_screen(QWidget* parent)
    : progress_screen(screen_name::download, parent, download_for(scaled(kDesignWidth), scaled(kDesignHeight))) {}

download_screen::~download_screen() { timer_.stop(); }

void download_screen::on_show() {
  shown_ = 0;
  timer_.stop();
  // A refused start comes back as download_failed.
  if (controller().begin_download(window()) == 0) timer_.start(kDownloadPeriod, this);
}

void download_screen::timerEvent(QTimerEvent* e) {
  if (e && e->timerId() != timer_.timerId()) return dialog_base::timerEvent(e);
  if (!isVisible()) return;
  // Five per 100 ms tick: 95 after 19 ticks, 99 on the 20th, where it stays until
  // download_finished brings 100.
  int p = shown_ + 5;
  set_shown(p >= 100 ? 99 : p);
}

void download_screen::on_message(const app_event& m) {
  std::visit(overloaded{
                 [&](const events::download_finished&) {
                   timer_.stop();
                   controller().download_finished();
                   shown_ = 100;
                   // repaint() draws at once. An update() would wait for the event loop, which the
                   // pause below holds up, and the full bar would not be seen.
                   repaint();
                   sleep_ms(500);
                   on_primary_action();
                 },
                 [&](const events::download_failed& f) {
                   timer_.stop();
                   // With the busy reason the user is sent home after the box, without
                   // download_finished() being called on the controller.
                   if (f.reason == failure_reason::busy) {
                     show_busy_box();
                     if (host()) host()->show_screen(screen_name::home);
                     return;
                   }
                   controller().download_finished();
                   dimmed_overlay overlay;
                   // The overlay dims the main dialog while exec() waits for an answer; both are
                   // locals, so they are gone once this handler returns.
                   overlay.create_over(main_of(this));
                   overlay.setEnabled(false);
                   download_failed_popup popup(qs(controller().model_name()), this);
                   popup.exec();
                   overlay.hide();
                   // Whatever closed the popup, the way out is home: this screen has no button of its own.
                   if (host()) host()->show_screen(screen_name::home);
                 },
                 [](const auto&) {},
             },
             m);
}

void download_screen::on_primary_action() {
  if (host()) host()->show_screen(screen_name::update);
}

update_screen::update_screen(QWidget* parent)
    : progress_screen(screen_name::update, parent, update_for(scaled(kDesignWidth), scaled(kDesignHeight))) {}

update_screen::~update_screen() {
  // The listener is cleared only while it is still this screen, so a registration made by another
  // is left alone.
  if (prompt_listener() == window()) set_prompt_listener(0);
  close_prompt();
  timer_.stop();
}

void update_screen::set_percentage(double p) {
  percentage_ = p;
  // percentage_ keeps the fraction and shown_ the whole part, so 42.9 is shown as 42.
  set_shown(static_cast<int>(p));
}

void update_screen::on_show() {
  percentage_ = 0;
  shown_ = 0;
  timer_.stop();
  // This screen becomes the prompt listener; a refused start comes back as update_failed.
  if (controller().begin_update(window()) == 0) {
    timer_.start(kUpdatePeriod, this);
    // The host is told only of an update that really started. From here until update_ended() it
    // holds back a first request to end the program.
    if (host()) host()->update_started();
  }
}

void update_screen::timerEvent(QTimerEvent* e) {
  if (e && e->timerId() != timer_.timerId()) return dialog_base::timerEvent(e);
  if (!isVisible()) return;
  if (percentage_ < 99) {
    // The estimate slows down as it grows. At 50 ms a tick, the first 30 percent take at least
    // 1200 ticks (60 s), the next 40 take 4000 (200 s) and the last 29 take 5800 (290 s).
    double step = percentage_ < 30 ? 0.025 : percentage_ < 70 ? 0.01 : 0.005;
    // A tick that draws a multiple of seven adds nothing, which makes the progress uneven and the
    // times above longer.
    if (random() % 7 == 0) step = 0;
    // 100 is left to update_finished, so a slow update waits at 99.
    percentage_ = std::min(99.0, percentage_ + step);
  }
  int whole = static_cast<int>(percentage_);
  // In the first stretch a whole percent takes 40 steps of 0.025, so few ticks cause a redraw.
  if (whole != shown_) set_shown(whole);
}

// Undoes what device_prompt set up, apart from the timer, which callers restart if they need it.
// It may be called with no prompt open, as the destructor and the result handlers do: resetting an
// empty pointer does nothing.
void update_screen::close_prompt() {
  setEnabled(true);
  prompt_.reset();
  overlay_.reset();
  controlsActive = true;
}

void update_screen::on_message(const app_event& m) {
  std::visit(overloaded{
                 [&](const events::update_finished&) {
                   timer_.stop();
                   controller().update_finished(window());
                   close_prompt();
                   // False means that the host is ending the program, for instance on a request
                   // held during the update, so no further screen may be shown.
                   if (host() && !host()->update_ended()) return;
                   shown_ = 100;
                   percentage_ = 100.0;
                   repaint();
                   sleep_ms(500);
                   on_primary_action();
                 },
                 [&](const events::update_failed& f) {
                   timer_.stop();
                   // A busy refusal means begin_update() started nothing and update_started() was
                   // not called, so update_ended() is not called either.
                   if (f.reason == failure_reason::busy) {
                     show_busy_box();
                     if (host()) host()->show_screen(screen_name::home);
                     return;
                   }
                   controller().update_finished(window());
                   // The prompt and its overlay go before the failure popup opens, and the screen
                   // is enabled again.
                   close_prompt();
                   if (host() && !host()->update_ended()) return;
                   QWidget* main = main_of(this);
                   update_failed_popup popup(qs(controller().model_name()), f.code, main);
                   dimmed_overlay overlay;
                   overlay.create_over(main);
                   overlay.setEnabled(false);
                   popup.exec();
                   overlay.hide();
                   // Whatever closed the popup, the way out is home: this screen has no button of its own.
                   if (host()) host()->show_screen(screen_name::home);
                 },
                 [&](const events::device_prompt& d) {
                   // A prompt is shown only while this screen is the registered listener;
                   // begin_update() makes it so.
                   if (prompt_listener() != window()) return;
                   QString name = QString::fromLatin1(prompt_button_name(d.button));
                   // A further prompt while one is open only changes the button's name; the
                   // overlay and the stopped timer stay as they are.
                   if (prompt_) {
                     prompt_->set_button_name(name);
                     return;
                   }
                   // The progress stands still while the user is asked to hold the button, and
                   // goes on from the same value afterwards.
                   timer_.stop();
                   // A widget that has grabbed the mouse would go on receiving its events in spite
                   // of the prompt, so the grab is released first.
                   if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
                   controlsActive = false;
                   overlay_ = std::make_unique<dimmed_overlay>();
                   overlay_->create_over(main_of(this));
                   prompt_ = std::make_unique<hold_button_prompt>(name, this);
                   prompt_->show();
                   prompt_->raise();
                   setEnabled(false);
                 },
                 [&](const events::device_prompt_ended&) {
                   // Without an open prompt there is nothing to undo, and restarting the timer
                   // here could set the progress going after the update has ended.
                   if (!prompt_ && !overlay_) return;
                   close_prompt();
                   // The estimate resumes only if this screen is still the listener.
                   if (prompt_listener() == window()) timer_.start(kUpdatePeriod, this);
                 },
                 [](const auto&) {},
             },
             m);
}

void update_screen::on_primary_action() {
  if (host()) host()->show_screen(screen_name::update_complete);
}

}  // namespace zr::ui
