// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The screens' windows on Win32: one window per surface, painted from an off-screen GDI+
// bitmap, and the window system's services (message boxes, the save dialog, posting onto the
// interface thread).
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "screens/surface.hpp"
#include "ui_win32/fonts.hpp"
#include "ui_win32/gdi_canvas.hpp"
#include "ui_win32/pictures.hpp"

namespace zr::ui::win32 {

// Starts GDI+ for the object's life.
class gdiplus_session {
 public:
  gdiplus_session();
  ~gdiplus_session();
  gdiplus_session(const gdiplus_session&) = delete;
  gdiplus_session& operator=(const gdiplus_session&) = delete;
  bool ok() const { return token_ != 0; }

 private:
  ULONG_PTR token_ = 0;
};

// Per-monitor DPI awareness where the system has it, else the system-wide kind. Before any window.
void enable_high_dpi();
// The design scale for the primary monitor's work area (1.0 when the system gives none).
double primary_work_area_scale();

// A save dialog's filter: "Logs (*.txt *.log);;All (*)" as the system's pairs
// "Logs (*.txt *.log)\0*.txt;*.log\0All (*)\0*\0\0".
std::wstring save_filter(std::string_view filter);

class win32_window_system;

class win32_window final : public surface_window {
 public:
  win32_window(win32_window_system& system, surface& s, window_kind kind, win32_window* owner);
  ~win32_window() override;
  win32_window(const win32_window&) = delete;
  win32_window& operator=(const win32_window&) = delete;

  HWND handle() const { return hwnd_; }
  // The off-screen bitmap of the last paint (null before the first).
  const back_buffer* last_paint() const { return buffer_.get(); }

  void set_geometry(const rect& screen_rect) override;
  rect geometry() const override;
  void show() override;
  void hide() override;
  bool visible() const override;
  void raise() override;
  void set_enabled(bool enabled) override;
  void repaint() override;
  void repaint(const rect& r) override;
  void start_timer(int interval_ms) override;
  void stop_timer() override;
  bool timer_active() const override { return timer_on_; }
  void start_system_move() override;
  point to_screen(point local) const override;
  void grab_mouse(bool on) override;
  void set_rounded_shape(double radius) override;
  int run_modal() override;
  void end_modal(int result) override;
  void close() override;

  static constexpr UINT_PTR kTimerId = 1;

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void paint_buffer();
  void mouse(mouse_event::kind what, LPARAM lp, mouse_button button);

  win32_window_system& system_;
  surface& surface_;
  window_kind kind_;
  HWND owner_ = nullptr;
  HWND hwnd_ = nullptr;
  std::unique_ptr<back_buffer> buffer_;
  bool timer_on_ = false;
  bool tracking_ = false;
  bool grabbed_ = false;
  bool in_modal_ = false;
  double shape_radius_ = 0;
  bool modal_done_ = false;
  int modal_result_ = 0;
};

class win32_window_system final : public window_system {
 public:
  // On the interface thread, with GDI+ running; the fonts at the program's scale.
  explicit win32_window_system(font_registry& fonts);
  ~win32_window_system() override;
  win32_window_system(const win32_window_system&) = delete;
  win32_window_system& operator=(const win32_window_system&) = delete;

  std::unique_ptr<surface_window> make_window(surface& s, window_kind kind, surface_window* owner) override;
  text_metrics& metrics() override { return metrics_; }
  void message_box(surface_window* owner, std::string_view text, bool error_icon) override;
  std::optional<std::string> save_file(surface_window* owner, std::string_view suggested_name, std::string_view filter,
                                       std::string_view default_extension) override;
  void post(std::function<void()> fn) override;

  const font_registry& fonts() const { return fonts_; }
  picture_cache& pictures() { return pictures_; }
  // Runs what post() queued (the message-only window does on its message).
  void run_posted();

 private:
  static LRESULT CALLBACK post_procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  font_registry& fonts_;
  gdi_text_metrics metrics_;
  picture_cache pictures_;
  HWND post_window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace zr::ui::win32
