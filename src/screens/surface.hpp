// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A drawn surface and the native window that shows it. The screens, popups and controls are
// surfaces; a backend (Qt on Linux, Win32 + GDI+ on Windows) makes the windows, forwards their
// paint, mouse, key and timer events, and runs the modal loops.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "screens/canvas.hpp"

namespace zr::ui {

class surface {
 public:
  virtual ~surface() = default;
  // Paints the whole surface (the backend double-buffers; a repaint of a part may clip).
  virtual void paint(canvas& c) = 0;
  virtual void on_mouse(const mouse_event&) {}
  virtual void on_key(const key_event&) {}
  // The window's timer fired (see surface_window::start_timer).
  virtual void on_timer() {}
  // The window manager's close (title bar, Alt+F4): false refuses it.
  virtual bool close_requested() { return true; }
};

enum class window_kind {
  main,     // the program's frameless top-level window
  popup,    // a frameless dialog centred on its owner (modal through run_modal, or modeless)
  grid,     // the language grid: frameless, on top, rounded, grabs the mouse while open
  overlay,  // the opaque black overlay over its owner while a popup runs; takes every click
};

class surface_window {
 public:
  virtual ~surface_window() = default;
  virtual void set_geometry(const rect& screen_rect) = 0;  // in screen pixels
  virtual rect geometry() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  virtual void raise() = 0;
  virtual void set_enabled(bool enabled) = 0;
  virtual void repaint() = 0;
  virtual void repaint(const rect& r) = 0;
  // One repeating timer per window; a new start replaces the old one.
  virtual void start_timer(int interval_ms) = 0;
  virtual void stop_timer() = 0;
  virtual bool timer_active() const = 0;
  // The user drags the window from the point pressed (a press on no control).
  virtual void start_system_move() = 0;
  virtual point to_screen(point local) const = 0;
  virtual void grab_mouse(bool on) = 0;
  // Rounded corners of the window itself (the grid), radius in pixels.
  virtual void set_rounded_shape(double radius) = 0;
  // Runs a nested event loop until end_modal(); its result.
  virtual int run_modal() = 0;
  virtual void end_modal(int result) = 0;
  virtual void close() = 0;
};

// The backend's services to the screens.
class window_system {
 public:
  virtual ~window_system() = default;
  virtual std::unique_ptr<surface_window> make_window(surface& s, window_kind kind, surface_window* owner) = 0;
  virtual text_metrics& metrics() = 0;
  // The program's standard message box: an OK button, the program's title as caption.
  virtual void message_box(surface_window* owner, std::string_view text, bool error_icon) = 0;
  // A save dialog; empty when the user cancels.
  virtual std::optional<std::string> save_file(surface_window* owner, std::string_view suggested_name,
                                               std::string_view filter, std::string_view default_extension) = 0;
  // Runs fn on the interface thread soon (from any thread).
  virtual void post(std::function<void()> fn) = 0;
};

}  // namespace zr::ui
