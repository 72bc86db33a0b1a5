// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit.hpp"

#include <QApplication>
#include <QBitmap>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <cmath>
#include <future>
#include <map>
#include <mutex>

#include "screens/pictures.hpp"
#include "screens/screen_looks.hpp"
#include "ui/controller_port.hpp"
#include "ui/font_registry.hpp"
#include "ui/geometry.hpp"
#include "ui/qt_canvas.hpp"

// The art is compiled into this static library; its registration must be pulled in by hand.
static void init_art_resources() { Q_INIT_RESOURCE(zr); }

namespace zr::ui {

// ---- window messages ------------------------------------------------------------------------

qt_window::qt_window(QObject* receiver) : receiver_(receiver), id_(register_listener(this)) {}

// Events already posted need no care here: Qt discards those still pending for a receiver when
// that receiver is destroyed.
qt_window::~qt_window() { unregister_listener(id_); }

// May be called from any thread: postEvent queues the event, takes ownership of it and returns at
// once. dialog_base::event handles it later in the receiver's own thread.
void qt_window::deliver(const app_event& e) { QCoreApplication::postEvent(receiver_, new qt_app_event(e)); }

// ---- text and images ------------------------------------------------------------------------

text_style text_in(const char* key, colour color, text_layout layout) {
  // Relies on the defaults of text_style being centred both ways; each case changes one axis at
  // most.
  text_style style{key, color};
  switch (layout) {
    case text_layout::centred: break;
    case text_layout::centred_bottom: style.v = v_align::bottom; break;
    case text_layout::left: style.h = h_align::left; break;
  }
  return style;
}

void draw_text(canvas& c, const char* key, const QRect& r, colour color, text_layout layout, const QString& text) {
  c.draw_text(from_qrect(r), text_in(key, color, layout), text.toStdString());
}

namespace {
// Decoded art by resource number. Each picture is decoded once and shared; prefetch_art
// decodes them on other threads while start-up loads the fonts.
struct art_cache {
  // Guards the map only. Waiting for a picture happens outside it, on a copied shared_future.
  std::mutex mutex;
  std::map<int, std::shared_future<QImage>> pictures;
};
art_cache& art() {
  static art_cache cache;
  return cache;
}
// QImage, unlike QPixmap, may be used off the GUI thread, which prefetch_art needs. A missing
// resource gives a null image and no error.
QImage decode_png(int resource_id) { return QImage(QStringLiteral(":/png/%1").arg(resource_id)); }
void register_art() {
  // The initialiser of a local static runs once, even if several threads arrive together.
  static const bool registered = (init_art_resources(), true);
  (void)registered;
}
}  // namespace

void prefetch_art() {
  register_art();
  std::lock_guard lock(art().mutex);
  // Starts one task for each file not yet in the map, so pictures sharing a file are decoded once.
  // The futures must be stored: dropping the last one from std::async would wait for its task.
  // decode_png does not take the mutex, so holding it here cannot deadlock.
  for (picture p : all_pictures())
    if (const int id = picture_file(p); !art().pictures.count(id))
      art().pictures.emplace(id, std::async(std::launch::async, decode_png, id).share());
}

QImage load_png(int resource_id) {
  register_art();
  std::shared_future<QImage> picture;
  {
    std::lock_guard lock(art().mutex);
    auto it = art().pictures.find(resource_id);
    // Not prefetched: decode on this thread, under the lock, and store a future that is already
    // ready, so that later calls take the same path as for prefetched art.
    if (it == art().pictures.end()) {
      std::promise<QImage> decoded;
      decoded.set_value(decode_png(resource_id));
      it = art().pictures.emplace(resource_id, decoded.get_future().share()).first;
    }
    picture = it->second;
  }
  // Blocks if a prefetch task is still decoding this picture. The lock is already released, so
  // other pictures stay available.
  return picture.get();
}

picture_control::picture_control(QWidget* parent) : QWidget(parent), background_(palette::kBackground) {
  // Qt then skips erasing the background, so paint has to cover the whole area, as its fill does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Clicks and moves go to the dialog below, which compares them with close_rect and logo_rect.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void picture_control::set_picture(picture p) {
  picture_ = p;
  update();
}

// The picture is decoded when it is first drawn, so hidden screens cost nothing at start-up.
void picture_control::paint(canvas& c, const zr::ui::rect& dest) const {
  c.fill_rect(dest, background_);
  // A turned picture reaches past its box: a 40 by 40 square at 45 degrees is about 57 wide.
  c.push_clip(dest);
  c.draw_picture(picture_, dest, angle_);
  c.pop_clip();
}

void picture_control::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter p(this);
  qt_canvas c(p);
  paint(c, {0, 0, width(), height()});
}

// ---- overlay --------------------------------------------------------------------------------

bool dimmed_overlay::create_over(QWidget* owner) {
  if (!owner) return false;
  // setParent hides the widget, hence the show() at the end. The size is taken once and does not
  // follow a later resize of the owner.
  setParent(owner);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Clicks on the overlay end here, as on a window that discards them: passed on, they would
  // reach the dialog under it and drag it away from a modeless prompt.
  setAttribute(Qt::WA_NoMousePropagation);
  setGeometry(owner->rect());
  raise();
  show();
  return true;
}

void dimmed_overlay::paint(canvas& c, const zr::ui::rect& r) { c.fill_rect(r, palette::kBlack); }

void dimmed_overlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  qt_canvas c(p);
  paint(c, {0, 0, width(), height()});
}

// ---- language names and the drop-down grid -------------------------------------------------

language_grid::language_grid(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), owner_(owner) {
  setAttribute(Qt::WA_ShowWithoutActivating, false);
  setMouseTracking(true);
  resize(0, 0);
  hide();
}

// The anchor must be in screen coordinates: it places this top-level window and is compared with a
// global point on release. With no items nothing opens and no result is sent.
void language_grid::open(const QRect& anchor, const std::vector<language_item>& items, int current) {
  if (items.empty()) return;
  items_ = items;
  anchor_ = anchor;
  selection_ = current;
  hover_ = -1;
  checkScale_ = static_cast<float>(g_scale * 0.5);
  if (owner_) {
    QSize client = owner_->size();
    QRect cell = map_rect(0, 0, cellWidth, cellHeight, client);
    QRect margin = map_rect(0, 0, marginX, marginY, client);
    QRect g = map_rect(0, 0, gap, gap, client);
    cw_ = cell.width();
    ch_ = cell.height();
    mx_ = margin.width();
    my_ = margin.height();
    gap_px_ = g.width();
  } else {
    cw_ = scaled(cellWidth);
    ch_ = scaled(cellHeight);
    mx_ = scaled(marginX);
    my_ = scaled(marginY);
    gap_px_ = scaled(gap);
  }
  int n = static_cast<int>(items_.size());
  int w = gap_px_ * (columns - 1) + columns * cw_ + 2 * mx_;
  // Rounds up: with 3 columns, 7 items give (7 + 2) / 3 = 3 rows.
  int rows = (n + columns - 1) / columns;
  int h = (rows >= 2 ? (rows - 1) * gap_px_ : 0) + rows * ch_ + 2 * my_;
  int anchor_right = anchor.x() + anchor.width();
  int anchor_bottom = anchor.y() + anchor.height();
  int x = (anchor.x() + anchor_right) / 2 - w / 2;
  // Leaves a space under the anchor, cut to whole pixels: at g_scale 1.3 the product is -10.4,
  // which becomes -10, so the grid starts 10 pixels lower.
  int y = anchor_bottom - static_cast<int>(std::trunc(checkScale_ * -16.0f));
  setGeometry(x, y, w, h);
  int r = scaled(15);
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, w + 1, h + 1), r / 2.0, r / 2.0);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
  show();
  raise();
  // Brings releases outside the grid here too, which is how a click elsewhere closes it. Only a
  // visible widget can grab, so this follows show(); finish() gives the mouse back.
  grabMouse();
  setFocus();
  update();
}

// Cells run row by row: with 3 columns, index 4 is column 1 of row 1. The sizes are those open()
// computed, and paint hands the same ones to grid_look, so clicks and drawing agree.
QRect language_grid::cell_rect(int i) const {
  return QRect((i % columns) * (cw_ + gap_px_) + mx_, (i / columns) * (ch_ + gap_px_) + my_, cw_, ch_);
}

int language_grid::hit_test(QPoint pt) const {
  for (int i = 0; i < static_cast<int>(items_.size()); ++i)
    if (cell_rect(i).contains(pt)) return i;
  return -1;
}

void language_grid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  qt_canvas c(p);
  paint(c);
}

void language_grid::paint(canvas& c) const {
  grid_look g;
  g.cell_w = cw_;
  g.cell_h = ch_;
  g.margin_x = mx_;
  g.margin_y = my_;
  g.gap = gap_px_;
  g.columns = columns;
  g.check_scale = checkScale_;
  g.items = items_;
  g.selection = selection_;
  g.hover = hover_;
  g.paint(c);
}

void language_grid::mouseMoveEvent(QMouseEvent* e) {
  int h = hit_test(e->position().toPoint());
  if (h != hover_) {
    hover_ = h;
    update();
  }
}

void language_grid::leaveEvent(QEvent*) {
  hover_ = -1;
  update();
}

void language_grid::mousePressEvent(QMouseEvent* e) { e->accept(); }

void language_grid::mouseReleaseEvent(QMouseEvent* e) {
  QPoint pt = e->position().toPoint();
  int result;
  if (rect().contains(pt)) {
    result = hit_test(pt);
    // A release in a margin or gap picks nothing and leaves the grid open.
    if (result < 0 || result >= static_cast<int>(items_.size())) return;
  } else {
    result = anchor_.contains(mapToGlobal(pt)) ? -2 : -1;
  }
  finish(result);
}

void language_grid::finish(int result) {
  if (owner_) {
    qt_app_event ev(events::language_picked{result});
    // sendEvent runs the owner's handler before it returns, so the event can live on the stack.
    // The grid is still visible and still holds the mouse at that point, and it is hidden
    // afterwards even if the handler opened it again.
    QCoreApplication::sendEvent(owner_, &ev);
  }
  releaseMouse();
  hide();
}

// ---- dialog base ----------------------------------------------------------------------------

dialog_base::dialog_base(screen_name name, QWidget* parent)
    : QDialog(parent, parent ? Qt::Widget : (Qt::Window | Qt::FramelessWindowHint)), name_(name), window_(this) {
  // QDialog makes every widget a window; a screen is a plain child of the main dialog.
  if (parent) setWindowFlags(Qt::Widget);
  width_px = scaled(kDesignWidth);
  height_px = scaled(kDesignHeight);
  setFixedSize(width_px, height_px);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  const chrome_look chrome = chrome_for(width_px, height_px);
  closeImage = new picture_control(this);
  closeImage->setGeometry(qrect(chrome.close.r));
  closeImage->set_picture(chrome.close.pic);
  logoImage = new picture_control(this);
  logoImage->setGeometry(qrect(chrome.logo.r));
  logoImage->set_picture(chrome.logo.pic);
  buttonRect = qrect(chrome.button);
}

dialog_base::~dialog_base() = default;

QRect dialog_base::close_rect() const { return closeImage->geometry(); }
QRect dialog_base::logo_rect() const { return logoImage->geometry(); }
QRect dialog_base::badge_rect() const { return qrect(chrome().badge()); }

chrome_look dialog_base::chrome() const {
  chrome_look l = chrome_for(width(), height());
  // Read from the live controls, so a screen that moves its close box or logo gets matching chrome
  // and click areas.
  l.close.r = from_qrect(close_rect());
  l.logo.r = from_qrect(logo_rect());
  l.button = from_qrect(buttonRect);
  l.button_shown = buttonShown;
  l.caption = buttonCaption;
  l.button_hover = buttonHover;
  l.logo_hover = logoHover;
  return l;
}

void dialog_base::paintEvent(QPaintEvent*) {
  QPainter p(this);
  qt_canvas c(p);
  paint(c);
}

void dialog_base::paint(canvas& c) {
  c.fill_rect({0, 0, width(), height()}, palette::kBackground);
  paint_content(c);
}

void dialog_base::paint_content(canvas& c) { chrome().paint(c); }

bool dialog_base::event(QEvent* e) {
  if (e->type() == qt_app_event::kType) {
    if (auto* m = dynamic_cast<qt_app_event*>(e)) {
      // Runs in the dialog's own thread, so handlers may touch widgets. The cast guards against
      // another event class with the same type number.
      on_message(m->message);
      return true;
    }
  }
  return QDialog::event(e);
}

// QDialog would take Escape as reject() and Enter as a click on its default button; accepting the
// keys here prevents both.
bool swallow_dialog_keys(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: e->accept(); return true;
    default: return false;
  }
}

void dialog_base::keyPressEvent(QKeyEvent* e) {
  if (!swallow_dialog_keys(e)) QDialog::keyPressEvent(e);
}

void dialog_base::reject() {
  // Returning without hiding keeps a busy screen open, since closing a dialog also goes through
  // reject(). Otherwise the window disappears first and the workers are stopped after that.
  if (is_busy_screen()) return;
  hide();
  controller().StopUpdate();
  controller().StopDetection();
  QDialog::reject();
}

void dialog_base::mouseMoveEvent(QMouseEvent* e) { track_hover(e->position().toPoint()); }

// A screen shown under a resting cursor gets an enter but no move; without this its button
// and logo would show no hover until the mouse moves.
void dialog_base::enterEvent(QEnterEvent* e) { track_hover(e->position().toPoint()); }

void dialog_base::track_hover(QPoint pt) {
  bool hover = buttonShown && buttonRect.contains(pt);
  // Mouse tracking reports every small move, so a repaint is asked for only when the hover state
  // changes.
  if (hover != buttonHover) {
    buttonHover = hover;
    update(buttonRect);
  }
  bool logo = logo_rect().contains(pt);
  if (logo != logoHover) {
    logoHover = logo;
    update();
  }
}

void dialog_base::leaveEvent(QEvent*) {
  if (buttonHover) {
    buttonHover = false;
    if (buttonShown) update(buttonRect);
  }
  if (logoHover) {
    logoHover = false;
    update();
  }
}

void dialog_base::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QDialog::mousePressEvent(e);
  QPoint pt = e->position().toPoint();
  // pressTarget remembers where the press began: 1 close box, 2 button, 3 logo. The button works
  // even while controlsActive is false; the close box, logo and dragging do not.
  if (close_rect().contains(pt) && controlsActive) {
    pressTarget = 1;
  } else if (logo_rect().contains(pt) && controlsActive) {
    pressTarget = 3;
  } else if (buttonShown && buttonRect.contains(pt)) {
    pressTarget = 2;
  } else if (controlsActive) {
    // The window is frameless, so a press on any free area lets the window system move it. The
    // handle is null until a native window exists.
    if (QWindow* w = QWidget::window()->windowHandle()) w->startSystemMove();
  } else {
    QDialog::mousePressEvent(e);
  }
}

void dialog_base::mouseReleaseEvent(QMouseEvent* e) {
  QPoint pt = e->position().toPoint();
  // An action needs press and release on the same target, so sliding off cancels it. pressTarget
  // is cleared before acting, because the action may open a box with its own event loop or change
  // the screen.
  if (pressTarget == 1 && close_rect().contains(pt)) {
    pressTarget = 0;
    if (controlsActive && busy && host_) {
      host_->close_refused();
    } else if (controlsActive && !busy) {
      // With a host its main window closes; without one, only a screen that is itself a window
      // closes.
      QWidget* main = host_ ? host_->main_widget() : (isWindow() ? this : nullptr);
      if (main) main->close();
    }
  } else if (pressTarget == 3 && logo_rect().contains(pt)) {
    pressTarget = 0;
    if (!busy && host_) host_->show_screen(screen_name::home);
  } else if (pressTarget == 2 && buttonShown && buttonRect.contains(pt)) {
    pressTarget = 0;
    on_primary_action();
  } else {
    pressTarget = 0;
    QDialog::mouseReleaseEvent(e);
  }
}

void dialog_base::show_busy_box() { message_box(QWidget::window(), QString::fromLatin1(kBusyText)); }

void message_box(QWidget* parent, const QString& text, bool error_icon) {
  QMessageBox box(error_icon ? QMessageBox::Critical : QMessageBox::NoIcon, QString::fromLatin1(kAppTitle), text,
                  QMessageBox::Ok, parent);
  // Blocks in a nested event loop until the box is closed, so timers and posted events still reach
  // the screens meanwhile.
  box.exec();
}

}  // namespace zr::ui
