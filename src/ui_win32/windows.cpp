// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui_win32/windows.hpp"

#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/windows/wide_text.hpp"
#include "screens/design.hpp"

namespace zr::ui::win32 {

namespace {
constexpr const wchar_t* kSurfaceClass = L"ZrSurfaceWindow";
constexpr const wchar_t* kPostClass = L"ZrPostWindow";
constexpr const char* kProgramTitle = "ZR Series Updater Software";
// The range from WM_APP up is left to programs, so this number meets no system or control message.
constexpr UINT kPostedMessage = WM_APP + 1;

// Looked up at run time, so the program still starts on a Windows without the function; null then
// tells the caller to try an older one. The module is not freed, as the returned pointer needs it
// loaded.
template <typename F>
F system_function(const wchar_t* module, const char* name) {
  HMODULE m = ::GetModuleHandleW(module);
  if (!m) m = ::LoadLibraryW(module);
  if (!m) return nullptr;
  // Through the generic function type: the name's real type is known only here.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(m, name)));
}

// A null window, or one of another class, gives a null handle, and the dialog then has no owner.
HWND handle_of(surface_window* w) {
  auto* win = dynamic_cast<win32_window*>(w);
  return win ? win->handle() : nullptr;
}
}  // namespace

gdiplus_session::gdiplus_session() {
  Gdiplus::GdiplusStartupInput input;
  // A zero token marks a failed start: ok() reports it and the destructor skips the shutdown.
  if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
}

gdiplus_session::~gdiplus_session() {
  if (token_) Gdiplus::GdiplusShutdown(token_);
}

void enable_high_dpi() {
  using context_fn = BOOL(WINAPI*)(HANDLE);
  using awareness_fn = HRESULT(WINAPI*)(int);
  // Newest interface first. A missing export or a refused value falls through to the next older
  // one.
  if (auto set_context = system_function<context_fn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and, before Windows 10 1703, the first kind.
    for (INT_PTR context : {-4, -3})
      if (set_context(reinterpret_cast<HANDLE>(context)))  // NOLINT(performance-no-int-to-ptr): the system's handles
        return;
  }
  if (auto set_awareness = system_function<awareness_fn>(L"shcore.dll", "SetProcessDpiAwareness")) {
    if (SUCCEEDED(set_awareness(2))) return;  // PROCESS_PER_MONITOR_DPI_AWARE
  }
  ::SetProcessDPIAware();
}

double primary_work_area_scale() {
  RECT area{};
  // The work area leaves out the taskbar. Its pixels are those the process's DPI awareness lets it
  // see, so enable_high_dpi() has to come first or the numbers may be scaled ones.
  if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return 1.0;
  return scale_for_work_area(area.right - area.left, area.bottom - area.top);
}

std::wstring save_filter(std::string_view filter) {
  std::wstring out;
  while (!filter.empty()) {
    // Cuts one item off the front in each pass. Without a further ";;" the item is the whole rest
    // and filter becomes empty, which ends the loop.
    const std::size_t end = filter.find(";;");
    std::string_view item = filter.substr(0, end);
    filter = end == std::string_view::npos ? std::string_view{} : filter.substr(end + 2);
    // An empty label would put two terminators in a row, which the dialog reads as the end of the
    // list.
    if (item.empty()) continue;
    std::string patterns = "*";
    // The last brackets count: "Logs (old) (*.log)" gives *.log. An item without brackets keeps
    // the pattern "*".
    const std::size_t open = item.rfind('(');
    const std::size_t close = item.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
      patterns.clear();
      std::string_view list = item.substr(open + 1, close - open - 1);
      while (!list.empty()) {
        const std::size_t space = list.find(' ');
        const std::string_view one = list.substr(0, space);
        list = space == std::string_view::npos ? std::string_view{} : list.substr(space + 1);
        // Two spaces in a row give an empty piece, which would otherwise leave a stray semicolon.
        if (one.empty()) continue;
        if (!patterns.empty()) patterns += ';';
        patterns += one;
      }
      if (patterns.empty()) patterns = "*";
    }
    out += zr::win::widen(item);
    out += L'\0';
    out += zr::win::widen(patterns);
    out += L'\0';
  }
  // Each string already has its own terminator; this extra one ends the list, so "A (*.a)" becomes
  // A (*.a)\0*.a\0\0. An empty result stays empty, and save_file() then passes no filter.
  if (!out.empty()) out += L'\0';
  return out;
}

// ---------------------------------------------------------------------------------------------

win32_window::win32_window(win32_window_system& system, surface& s, window_kind kind, win32_window* owner)
    : system_(system), surface_(s), kind_(kind), owner_(owner ? owner->handle() : nullptr) {
  // The class is registered once, by the first window made. A failure is remembered as well: later
  // windows then keep a null handle, which the methods test before they act.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &win32_window::procedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW, in its wide form
    wc.lpszClassName = kSurfaceClass;
    return ::RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return;
  DWORD style = WS_POPUP | WS_CLIPCHILDREN;
  DWORD ex = 0;
  switch (kind) {
    case window_kind::main:
      // The popup style draws no frame or caption; these two still give the taskbar button its
      // system menu and minimising.
      style |= WS_SYSMENU | WS_MINIMIZEBOX;
      ex = WS_EX_APPWINDOW;
      break;
    case window_kind::popup: break;
    case window_kind::grid: ex = WS_EX_TOPMOST | WS_EX_TOOLWINDOW; break;
    // Without WS_EX_NOACTIVATE a click on the overlay could take the activation from its owner.
    case window_kind::overlay: ex = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE; break;
  }
  const std::wstring title = kind == window_kind::main ? zr::win::widen(kProgramTitle) : std::wstring();
  // Created at 1 by 1 pixel, to be sized later by set_geometry(). The object travels as the
  // creation parameter, which procedure() picks up before this call returns.
  hwnd_ = ::CreateWindowExW(ex, kSurfaceClass, title.c_str(), style, 0, 0, 1, 1, owner_, nullptr,
                            ::GetModuleHandleW(nullptr), this);
  if (!hwnd_) return;
  if (kind == window_kind::overlay) {
    // Opaque: the layered window only keeps it above the owner without a frame of its own.
    ::SetLayeredWindowAttributes(hwnd_, 0, 255, LWA_ALPHA);
    RECT r{};
    if (owner_ && ::GetWindowRect(owner_, &r))
      ::SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Timer and capture are given up while the handle is still valid. The user data is cleared before
// DestroyWindow, so messages sent during the destruction go to DefWindowProcW and not to an object
// being torn down.
win32_window::~win32_window() {
  if (!hwnd_) return;
  if (timer_on_) ::KillTimer(hwnd_, kTimerId);
  if (::GetCapture() == hwnd_) ::ReleaseCapture();
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  ::DestroyWindow(hwnd_);
}

LRESULT CALLBACK win32_window::procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the message's parameter is the creation's data
    auto* self = static_cast<win32_window*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Set here and not just by the constructor, because messages handled before CreateWindowExW
    // returns already use hwnd_.
    self->hwnd_ = hwnd;
  }
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the window keeps its object as its user data
  auto* self = reinterpret_cast<win32_window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Before WM_NCCREATE and after the user data is cleared there is no object, and the system's
  // default handling applies.
  if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    // Destroyed with its owner: the object outlives the window and must not touch it again.
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return ::DefWindowProcW(hwnd, msg, wp, lp);
  }
  return self->handle(msg, wp, lp);
}

void win32_window::mouse(mouse_event::kind what, LPARAM lp, mouse_button button) {
  // The coordinates are read as signed 16-bit values. With the mouse captured it can be left of
  // the window: a low word of 65531 means -5.
  surface_.on_mouse(mouse_event{what, point{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, button});
}

LRESULT win32_window::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND: return 1;  // the paint covers everything, from the off-screen bitmap
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint clears the invalid area and must be paired with EndPaint even when there is no
      // usable buffer; otherwise WM_PAINT would come again and again.
      HDC dc = ::BeginPaint(hwnd_, &ps);
      // The surface is drawn whole into the buffer, then just the invalid rectangle is copied to
      // the screen.
      paint_buffer();
      if (dc && buffer_ && buffer_->ok())
        ::BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                 ps.rcPaint.bottom - ps.rcPaint.top, buffer_->dc(), ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
      ::EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_SIZE:
      // The region was cut for the old size and would clip a grown window, so it is made again. A
      // radius of 0 means no shape was set.
      if (shape_radius_ > 0) set_rounded_shape(shape_radius_);
      break;
    case WM_MOUSEMOVE:
      // Windows has no message for entering: the first move after a leave stands for it. Tracking
      // ends with each WM_MOUSELEAVE and has to be asked for again. If the request fails, the next
      // move tries anew and sends another enter.
      if (!tracking_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
        tracking_ = ::TrackMouseEvent(&track) != FALSE;
        mouse(mouse_event::kind::enter, lp, mouse_button::none);
      }
      mouse(mouse_event::kind::move, lp, mouse_button::none);
      return 0;
    case WM_MOUSELEAVE:
      tracking_ = false;
      surface_.on_mouse(mouse_event{mouse_event::kind::leave, {}, mouse_button::none});
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // The press keeps the mouse until its release, as a click that ends outside still ends.
      if (!grabbed_) ::SetCapture(hwnd_);
      mouse(mouse_event::kind::press, lp, msg == WM_LBUTTONDOWN ? mouse_button::left : mouse_button::other);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      // Gives back the capture taken by the press, before the surface hears of the release. A
      // mouse held through grab_mouse() stays held across clicks.
      if (!grabbed_ && ::GetCapture() == hwnd_) ::ReleaseCapture();
      mouse(mouse_event::kind::release, lp, msg == WM_LBUTTONUP ? mouse_button::left : mouse_button::other);
      return 0;
    // Whatever took the mouse away also ends an explicit grab, so later presses capture for
    // themselves again.
    case WM_CAPTURECHANGED:
      // NOLINTNEXTLINE(performance-no-int-to-ptr): the parameter is the window that has the mouse now
      if (reinterpret_cast<HWND>(lp) != hwnd_) grabbed_ = false;
      return 0;
    case WM_MOUSEACTIVATE:
      // The overlay takes the click so the owner under it gets none, and never takes the focus.
      if (kind_ == window_kind::overlay) return MA_NOACTIVATEANDEAT;
      break;
    case WM_KEYDOWN: {
      const bool shift = ::GetKeyState(VK_SHIFT) < 0;
      key k = key::other;
      switch (wp) {
        case VK_TAB: k = shift ? key::back_tab : key::tab; break;
        case VK_RETURN: k = key::enter; break;
        case VK_SPACE: k = key::space; break;
        case VK_ESCAPE: k = key::escape; break;
        // Keys outside the four above get the default handling and do not reach the surface;
        // key::other is just the starting value.
        default: return ::DefWindowProcW(hwnd_, msg, wp, lp);
      }
      surface_.on_key(key_event{k, shift});
      return 0;
    }
    case WM_TIMER:
      if (wp == kTimerId) {
        surface_.on_timer();
        return 0;
      }
      break;
    case WM_CLOSE:
      // The surface may refuse. If it agrees, the window is hidden or its modal loop ended, but
      // not destroyed: returning 0 keeps DefWindowProcW from doing that.
      if (surface_.close_requested()) {
        close();
        if (kind_ == window_kind::main) ::PostQuitMessage(0);
      }
      return 0;
    default: break;
  }
  return ::DefWindowProcW(hwnd_, msg, wp, lp);
}

void win32_window::paint_buffer() {
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  // A minimised window has an empty client area; at least one pixel each way keeps the bitmap's
  // size valid.
  const int w = std::max<int>(1, client.right - client.left);
  const int h = std::max<int>(1, client.bottom - client.top);
  // The buffer is kept between paints and replaced when the client size changes.
  if (!buffer_ || buffer_->width() != w || buffer_->height() != h) buffer_ = std::make_unique<back_buffer>(w, h);
  if (!buffer_->ok()) return;
  gdi_canvas c(buffer_->bitmap(), system_.fonts(), system_.pictures());
  surface_.paint(c);
}

void win32_window::set_geometry(const rect& r) {
  if (hwnd_) ::SetWindowPos(hwnd_, nullptr, r.x, r.y, r.w, r.h, SWP_NOZORDER | SWP_NOACTIVATE);
}

rect win32_window::geometry() const {
  RECT r{};
  if (!hwnd_ || !::GetWindowRect(hwnd_, &r)) return {};
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void win32_window::show() {
  if (!hwnd_) return;
  const bool passive = kind_ == window_kind::overlay;
  ::ShowWindow(hwnd_, passive ? SW_SHOWNOACTIVATE : SW_SHOW);
  // The grid takes the keyboard focus itself, so that its surface gets the keys.
  if (kind_ == window_kind::grid) ::SetFocus(hwnd_);
}

void win32_window::hide() {
  if (hwnd_) ::ShowWindow(hwnd_, SW_HIDE);
}

bool win32_window::visible() const { return hwnd_ && ::IsWindowVisible(hwnd_); }

void win32_window::raise() {
  if (hwnd_) ::SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void win32_window::set_enabled(bool enabled) {
  if (hwnd_) ::EnableWindow(hwnd_, enabled ? TRUE : FALSE);
}

void win32_window::repaint() {
  // RDW_UPDATENOW paints before the call returns, without waiting for the message loop.
  if (hwnd_) ::RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void win32_window::repaint(const rect& r) {
  if (!hwnd_ || r.empty()) return;
  const RECT area{r.x, r.y, r.right(), r.bottom()};
  ::RedrawWindow(hwnd_, &area, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void win32_window::start_timer(int interval_ms) {
  if (!hwnd_) return;
  // Raises the interval to at least USER_TIMER_MINIMUM, 10 ms, which also stops a negative one
  // from turning into a huge unsigned number. A second start with the same ID replaces the running
  // timer.
  timer_on_ = ::SetTimer(hwnd_, kTimerId, static_cast<UINT>(std::max(USER_TIMER_MINIMUM, interval_ms)), nullptr) != 0;
}

void win32_window::stop_timer() {
  if (hwnd_ && timer_on_) ::KillTimer(hwnd_, kTimerId);
  timer_on_ = false;
}

// The press that starts the drag has captured the mouse, so the capture goes first. The caption
// message then makes Windows run its own move loop, and SendMessageW returns when the drag is
// over.
void win32_window::start_system_move() {
  if (!hwnd_) return;
  ::ReleaseCapture();
  ::SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

point win32_window::to_screen(point local) const {
  POINT p{local.x, local.y};
  if (hwnd_) ::ClientToScreen(hwnd_, &p);
  return {p.x, p.y};
}

void win32_window::grab_mouse(bool on) {
  if (!hwnd_) return;
  // Set before the capture changes hands, as the press and release handling goes by this flag.
  // Switching off releases the mouse only if this window has it.
  grabbed_ = on;
  if (on)
    ::SetCapture(hwnd_);
  else if (::GetCapture() == hwnd_)
    ::ReleaseCapture();
}

void win32_window::set_rounded_shape(double radius) {
  if (!hwnd_) return;
  shape_radius_ = radius;
  RECT r{};
  ::GetWindowRect(hwnd_, &r);
  // The region takes the corner ellipse's full width and height, so the radius is doubled: 6.5
  // gives 13. The lower limit of 1 covers a radius of 0.
  const int corner = std::max(1, static_cast<int>(std::lround(radius * 2)));
  // One past the right and bottom edges: the region excludes them.
  HRGN region = ::CreateRoundRectRgn(0, 0, r.right - r.left + 1, r.bottom - r.top + 1, corner, corner);
  if (region && !::SetWindowRgn(hwnd_, region, TRUE)) ::DeleteObject(region);  // the window owns it on success
}

// Runs a message loop of its own until end_modal(). The thread's other windows still get their
// messages meanwhile, so timers and posted functions go on; the disabled owner gets no mouse or
// keyboard input.
int win32_window::run_modal() {
  if (!hwnd_) return 0;
  in_modal_ = true;
  modal_done_ = false;
  modal_result_ = 0;
  // An owner that was disabled already, say by an outer modal window, must stay so afterwards.
  const bool owner_was_enabled = owner_ && ::IsWindowEnabled(owner_);
  if (owner_was_enabled) ::EnableWindow(owner_, FALSE);
  show();
  MSG msg;
  while (!modal_done_) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The program is quitting: the outer loop must see it too.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // GetMessageW returns -1 on an error and leaves no message to dispatch.
    if (got < 0) break;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  // The owner first, so the activation goes back to it and not to another program.
  if (owner_was_enabled) ::EnableWindow(owner_, TRUE);
  hide();
  in_modal_ = false;
  // Still 0 when the loop ended through a quit or an error before end_modal() gave a result.
  return modal_result_;
}

void win32_window::end_modal(int result) {
  modal_result_ = result;
  // Without a loop to end, the window is just hidden.
  if (!in_modal_) {
    hide();
    return;
  }
  modal_done_ = true;
  // Wakes the loop, which may be waiting in GetMessage.
  if (hwnd_) ::PostMessageW(hwnd_, WM_NULL, 0, 0);
}

void win32_window::close() {
  if (in_modal_)
    end_modal(0);
  else
    hide();
}

// ---------------------------------------------------------------------------------------------

win32_window_system::win32_window_system(font_registry& fonts) : fonts_(fonts), metrics_(fonts) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &win32_window_system::post_procedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kPostClass;
    return ::RegisterClassExW(&wc) != 0;
  }();
  // A message-only window is invisible and belongs to the thread that creates it, so what post()
  // sends is handled on that thread.
  if (registered)
    post_window_ = ::CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     ::GetModuleHandleW(nullptr), nullptr);
  if (post_window_) ::SetWindowLongPtrW(post_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// Functions still queued are dropped with the queue, not run.
win32_window_system::~win32_window_system() {
  if (post_window_) {
    ::SetWindowLongPtrW(post_window_, GWLP_USERDATA, 0);
    ::DestroyWindow(post_window_);
  }
}

LRESULT CALLBACK win32_window_system::post_procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kPostedMessage) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the window keeps its object as its user data
    if (auto* self = reinterpret_cast<win32_window_system*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      self->run_posted();
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

std::unique_ptr<surface_window> win32_window_system::make_window(surface& s, window_kind kind, surface_window* owner) {
  // The window keeps references to this system and the surface, so both must outlive it. An owner
  // of another class counts as none.
  return std::make_unique<win32_window>(*this, s, kind, dynamic_cast<win32_window*>(owner));
}

void win32_window_system::message_box(surface_window* owner, std::string_view text, bool error_icon) {
  const std::wstring body = zr::win::widen(text);
  const std::wstring caption = zr::win::widen(kProgramTitle);
  ::MessageBoxW(handle_of(owner), body.c_str(), caption.c_str(), MB_OK | (error_icon ? MB_ICONERROR : 0U));
}

std::optional<std::string> win32_window_system::save_file(surface_window* owner, std::string_view suggested_name,
                                                          std::string_view filter, std::string_view default_extension) {
  std::vector<wchar_t> name(32768, L'\0');
  const std::wstring suggested = zr::win::widen(suggested_name);
  // At most 32767 characters are copied into the zero-filled buffer, so a terminator is left.
  std::copy_n(suggested.begin(), std::min(suggested.size(), name.size() - 1), name.begin());
  const std::wstring filters = save_filter(filter);
  while (!default_extension.empty() && default_extension.front() == '.') default_extension.remove_prefix(1);
  // The dialog wants the extension without its dot: ".txt" has become "txt". This string and the
  // filters are locals because the structure holds bare pointers to them during the call.
  const std::wstring extension = zr::win::widen(default_extension);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = handle_of(owner);
  ofn.lpstrFilter = filters.empty() ? nullptr : filters.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  // OFN_NOCHANGEDIR keeps the dialog from moving the current folder, on which relative paths
  // depend.
  ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  // Cancelling and a failed dialog look the same to the caller.
  if (!::GetSaveFileNameW(&ofn)) return std::nullopt;
  return zr::win::narrow(std::wstring_view(name.data()));
}

// May be called from another thread: the mutex guards the queue, and the message carries the work
// to the window's thread. The function is queued before the message goes out, so the handler finds
// it.
void win32_window_system::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  if (post_window_) ::PostMessageW(post_window_, kPostedMessage, 0, 0);
}

void win32_window_system::run_posted() {
  std::deque<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The queue is emptied under the lock but run outside it, so a function may call post()
    // without blocking itself; what it adds waits for its own message. With several messages
    // pending, the first runs all that is queued and the later ones find nothing.
    due.swap(queue_);
  }
  for (auto& fn : due)
    if (fn) fn();
}

}  // namespace zr::ui::win32
