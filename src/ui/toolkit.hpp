// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pieces every screen shares: the dialog base with its window controls and button bar, the
// PNG image control, the dimmed overlay, the language drop-down grid, and the workers' events
// delivered as Qt events.
#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/events.hpp"
#include "screens/canvas.hpp"
#include "screens/grid_look.hpp"
#include "screens/names.hpp"
#include "screens/screen_looks.hpp"

namespace zr::ui {

// An app event as a Qt event of one type inside Qt's user range.
class qt_app_event : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 101);
  explicit qt_app_event(const app_event& e) : QEvent(kType), message(e) {}
  app_event message;
};

// Registers a widget as a listener for post_event for as long as this object lives. deliver()
// runs on the posting thread and only queues an event.
class qt_window : public event_listener {
 public:
  explicit qt_window(QObject* receiver);
  ~qt_window() override;
  qt_window(const qt_window&) = delete;
  qt_window& operator=(const qt_window&) = delete;
  window_id id() const { return id_; }
  void deliver(const app_event& e) override;

 private:
  QObject* receiver_;
  window_id id_;
};

// Text layouts of the screens.
enum class text_layout { centred, centred_bottom, left };
// The style of text in the registry font `key`; a key that is not registered draws nothing.
text_style text_in(const char* key, colour color, text_layout layout);
void draw_text(canvas& c, const char* key, const QRect& r, colour color, text_layout layout, const QString& text);
// Qt text from UTF-8.
inline QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The PNG resources by number, decoded once.
QImage load_png(int resource_id);
// Starts decoding every picture of the program on other threads.
void prefetch_art();

class picture_control : public QWidget {
  Q_OBJECT
 public:
  explicit picture_control(QWidget* parent);
  void set_picture(picture p);
  float angle() const { return angle_; }
  void set_angle(float degrees) { angle_ = degrees; }
  void set_background(colour c) { background_ = c; }
  int paint_count() const { return paints_; }
  // Draws the control into dest (its own rectangle, or where it sits in its parent).
  void paint(canvas& c, const zr::ui::rect& dest) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  picture picture_ = picture::logo;
  float angle_ = 0;
  colour background_;
  int paints_ = 0;
};

// The opaque black overlay over the whole main dialog while a popup runs. It never takes
// the focus, and the clicks on it go nowhere.
class dimmed_overlay : public QWidget {
  Q_OBJECT
 public:
  dimmed_overlay() = default;
  bool create_over(QWidget* owner);
  static void paint(canvas& c, const zr::ui::rect& r);

 protected:
  void paintEvent(QPaintEvent*) override;
};

class language_grid : public QWidget {
  Q_OBJECT
 public:
  explicit language_grid(QWidget* owner);
  // anchor in global coordinates.
  void open(const QRect& anchor, const std::vector<language_item>& items, int current);
  int hit_test(QPoint client) const;
  QRect cell_rect(int i) const;
  void paint(canvas& c) const;

  int cellWidth = 152, cellHeight = 48, marginX = 10, marginY = 8, gap = 10, columns = 3;
  int selection() const { return selection_; }
  int hover() const { return hover_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

 private:
  void finish(int result);
  QPointer<QWidget> owner_;
  std::vector<language_item> items_;
  int selection_ = -1;
  int hover_ = -1;
  int cw_ = 0, ch_ = 0, mx_ = 0, my_ = 0, gap_px_ = 0;
  float checkScale_ = 0.5f;
  QRect anchor_;
};

// Enter and Escape would accept or reject a dialog (and close the main window); every dialog of
// this program ignores them. True when the key was one of them.
bool swallow_dialog_keys(QKeyEvent* e);

class dialog_base;

// What a screen asks of the dialog that hosts it.
class screen_host {
 public:
  virtual ~screen_host() = default;
  virtual void show_screen(screen_name s) = 0;
  virtual QWidget* main_widget() = 0;
  // The update worker runs from update_started() (its start succeeded) to update_ended() (its
  // result came). update_ended() false: the program ends now, and the screen shows no result.
  virtual void update_started() {}
  virtual bool update_ended() { return true; }
  // A busy screen refused a close.
  virtual void close_refused() {}
};

class dialog_base : public QDialog {
  Q_OBJECT
 public:
  // A screen (parent given) is a child widget; without a parent it is a top-level window.
  dialog_base(screen_name name, QWidget* parent);
  ~dialog_base() override;

  screen_name name() const { return name_; }
  window_id window() const { return window_.id(); }
  void set_host(screen_host* host) { host_ = host; }
  screen_host* host() const { return host_; }

  virtual void on_show() {}
  virtual void on_primary_action() {}
  virtual bool is_busy_screen() const { return busy; }

  void set_button_caption(button_caption caption) {
    buttonCaption = caption;
    update(buttonRect);
  }
  QRect button_rect() const { return buttonRect; }
  QRect close_rect() const;
  QRect logo_rect() const;
  QRect badge_rect() const;
  // The window controls and the button bar as they stand.
  chrome_look chrome() const;
  bool button_hover() const { return buttonHover; }
  bool logo_hover() const { return logoHover; }

  bool controlsActive = true;
  bool busy = false;
  bool buttonShown = false;

  void reject() override;
  // The whole screen but its picture controls, which draw themselves.
  void paint(canvas& c);

 protected:
  virtual void paint_content(canvas& c);
  // A worker or control event; the base ignores them.
  virtual void on_message(const app_event&) {}
  void post_to_self(const app_event& e) { post_event(window(), e); }
  // "The previous operation is still finishing. Please try again."
  void show_busy_box();

  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void track_hover(QPoint pt);

  int pressTarget = 0;
  picture_control* closeImage;
  picture_control* logoImage;
  bool buttonHover = false;
  bool logoHover = false;
  int width_px = 0, height_px = 0;
  screen_name name_;
  QRect buttonRect;
  button_caption buttonCaption = button_caption::none;

 private:
  screen_host* host_ = nullptr;
  qt_window window_;
};

// The program's standard message box: OK button, the program's title as caption.
void message_box(QWidget* parent, const QString& text, bool error_icon = false);
inline constexpr const char* kAppTitle = "ZR Series Updater Software";
inline constexpr const char* kBusyText = "The previous operation is still finishing. Please try again.";

}  // namespace zr::ui
