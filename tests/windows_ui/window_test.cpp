// SPDX-License-Identifier: GPL-3.0-or-later
// The surface windows driven by the window messages the system sends them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "screens/design.hpp"
#include "ui_fixture.hpp"
#include "ui_win32/windows.hpp"

namespace zr::ui::win32 {
namespace {

using testing::program_fonts;

// Writes down every event as a line.
struct recording_surface : surface {
  // Kept in arrival order and compared as a whole, so a missing, extra or swapped event fails a
  // test.
  std::vector<std::string> events;
  colour fill{10, 20, 30};
  bool accept_close = true;
  int paints = 0;

  // Fills far beyond the window size used here, so the canvas bounds decide what is covered and
  // the last pixel can be checked against `fill`.
  void paint(canvas& c) override {
    ++paints;
    c.fill_rect({0, 0, 4000, 4000}, fill);
  }
  // Builds lines such as "press left 10,20" or "move 5,6". A leave carries no position, so its
  // line is just the kind.
  void on_mouse(const mouse_event& e) override {
    // Indexed by the numeric value of the enum, so the order here has to follow the enumerators of
    // `mouse_event::kind`; the same holds for the buttons and the keys below. The empty first
    // button keeps moves free of a button word.
    static const char* kinds[] = {"press", "release", "move", "enter", "leave"};
    static const char* buttons[] = {"", " left", " other"};
    std::string line = kinds[static_cast<int>(e.what)];
    line += buttons[static_cast<int>(e.button)];
    if (e.what != mouse_event::kind::leave) line += " " + std::to_string(e.at.x) + "," + std::to_string(e.at.y);
    events.push_back(line);
  }
  void on_key(const key_event& e) override {
    static const char* keys[] = {"tab", "back_tab", "enter", "space", "escape", "other"};
    events.push_back(std::string("key ") + keys[static_cast<int>(e.k)] + (e.shift ? " shift" : ""));
  }
  void on_timer() override { events.emplace_back("timer"); }
  // The answer decides whether the window closes; the call is recorded either way.
  bool close_requested() override {
    events.emplace_back("close?");
    return accept_close;
  }
};

class Windows : public ::testing::Test {
 protected:
  win32_window_system system{program_fonts()};

  // Gives the tests the concrete window, since they need its handle and paint buffer, which takes
  // a cast from the interface type. The dynamic_cast checks the type before the static_cast relies
  // on it. EXPECT is used because ASSERT cannot return from a function with a result.
  std::unique_ptr<win32_window> make(surface& s, window_kind kind, surface_window* owner = nullptr) {
    std::unique_ptr<surface_window> w = system.make_window(s, kind, owner);
    EXPECT_TRUE(dynamic_cast<win32_window*>(w.get()));
    std::unique_ptr<win32_window> win(static_cast<win32_window*>(w.release()));
    EXPECT_TRUE(win->handle());
    return win;
  }
};

// Sent messages do not touch the keyboard state, so Shift is set in the calling thread's own key
// table. The high bit, 0x80, marks a key as down there.
void set_shift(bool down) {
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  keys[VK_SHIFT] = down ? 0x80 : 0;
  ::SetKeyboardState(keys);
}

TEST_F(Windows, MessagesReachTheSurfaceAsPlainEvents) {
  struct message {
    UINT msg;
    WPARAM wp;
    int x, y;
  };
  struct row {
    const char* what;
    std::vector<message> messages;
    std::vector<std::string> events;
    // Applies to the whole row: Shift is down before the first message and up after the last.
    bool shift = false;
  };
  const std::vector<row> rows = {
      {"left press and release",
       {{WM_LBUTTONDOWN, MK_LBUTTON, 10, 20}, {WM_LBUTTONUP, 0, 11, 21}},
       {"press left 10,20", "release left 11,21"}},
      {"other buttons",
       {{WM_RBUTTONDOWN, MK_RBUTTON, 3, 4}, {WM_RBUTTONUP, 0, 3, 4}, {WM_MBUTTONDOWN, 0, 5, 6}},
       {"press other 3,4", "release other 3,4", "press other 5,6"}},
      {"a release outside the window", {{WM_LBUTTONUP, 0, -5, -7}}, {"release left -5,-7"}},
      {"the first move enters",
       {{WM_MOUSEMOVE, 0, 5, 6}, {WM_MOUSEMOVE, 0, 7, 8}},
       {"enter 5,6", "move 5,6", "move 7,8"}},
      {"leave, then a move enters again",
       {{WM_MOUSEMOVE, 0, 1, 1}, {WM_MOUSELEAVE, 0, 0, 0}, {WM_MOUSEMOVE, 0, 2, 2}},
       {"enter 1,1", "move 1,1", "leave", "enter 2,2", "move 2,2"}},
      {"keys",
       {{WM_KEYDOWN, VK_TAB, 0, 0},
        {WM_KEYDOWN, VK_RETURN, 0, 0},
        {WM_KEYDOWN, VK_SPACE, 0, 0},
        {WM_KEYDOWN, VK_ESCAPE, 0, 0}},
       {"key tab", "key enter", "key space", "key escape"}},
      {"shift and tab", {{WM_KEYDOWN, VK_TAB, 0, 0}}, {"key back_tab shift"}, true},
      {"other keys are not the surface's", {{WM_KEYDOWN, 'A', 0, 0}, {WM_KEYDOWN, VK_F5, 0, 0}}, {}},
      {"its timer, not another", {{WM_TIMER, win32_window::kTimerId, 0, 0}, {WM_TIMER, 77, 0, 0}}, {"timer"}},
  };
  // A new surface and window for each row, so no row starts with the mouse already inside from the
  // row before.
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    recording_surface s;
    auto w = make(s, window_kind::popup);
    set_shift(r.shift);
    // The coordinates go through short and WORD so that negative ones survive the packing: -5
    // becomes 0xFFFB in the low word, and the window must sign-extend it to report "-5,-7".
    for (const message& m : r.messages)
      ::SendMessageW(
          w->handle(), m.msg, m.wp,
          MAKELPARAM(static_cast<WORD>(static_cast<short>(m.x)), static_cast<WORD>(static_cast<short>(m.y))));
    // The key table belongs to the thread, not to the window, so a Shift left down would turn the
    // next row's Tab into a back_tab.
    set_shift(false);
    EXPECT_EQ(s.events, r.events);
  }
}

// WM_CLOSE is a question: the surface is asked once, and a refusal leaves the window visible while
// consent takes it off the screen.
TEST_F(Windows, CloseAsksTheSurface) {
  for (const bool accept : {false, true}) {
    recording_surface s;
    s.accept_close = accept;
    auto w = make(s, window_kind::popup);
    w->show();
    ASSERT_TRUE(w->visible());
    ::SendMessageW(w->handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(s.events, std::vector<std::string>{"close?"});
    EXPECT_EQ(w->visible(), !accept) << "accepted " << accept;
  }
}

TEST_F(Windows, PaintDrawsTheSurfaceOffScreenAtTheClientSize) {
  recording_surface s;
  auto w = make(s, window_kind::popup);
  w->set_geometry({50, 60, 120, 90});
  EXPECT_EQ(w->geometry(), (rect{50, 60, 120, 90}));
  // A client point is moved by the window's origin: 50 + 5 and 60 + 6.
  EXPECT_EQ(w->to_screen({5, 6}), (point{55, 66}));
  w->show();
  // No message loop runs in this test, so the paint has to be done by the time this returns.
  w->repaint();
  // A lower bound, since showing the window may already have painted it.
  ASSERT_GE(s.paints, 1);
  ASSERT_TRUE(w->last_paint());
  EXPECT_EQ(w->last_paint()->width(), 120);
  EXPECT_EQ(w->last_paint()->height(), 90);
  // The last pixel of a 120 by 90 buffer, counting from zero; it has the fill only if the surface
  // was drawn over the full client area.
  EXPECT_EQ(w->last_paint()->pixel(119, 89), s.fill);
}

TEST_F(Windows, EnabledStateAndTheOverlayAndTheGrid) {
  recording_surface main_s, overlay_s, grid_s;
  auto owner = make(main_s, window_kind::main);
  owner->set_geometry({100, 100, 300, 200});
  owner->set_enabled(false);
  EXPECT_FALSE(::IsWindowEnabled(owner->handle()));
  owner->set_enabled(true);
  EXPECT_TRUE(::IsWindowEnabled(owner->handle()));

  auto overlay = make(overlay_s, window_kind::overlay, owner.get());
  // No geometry was set on the overlay: it takes the owner's when it is made.
  EXPECT_EQ(overlay->geometry(), owner->geometry()) << "the overlay covers its owner";
  EXPECT_EQ(::GetWindow(overlay->handle(), GW_OWNER), owner->handle());
  const LONG_PTR ex = ::GetWindowLongPtrW(overlay->handle(), GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_LAYERED);
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(::GetLayeredWindowAttributes(overlay->handle(), nullptr, &alpha, &flags));
  // Layered but fully opaque at the start.
  EXPECT_EQ(alpha, 255);
  EXPECT_TRUE(flags & LWA_ALPHA);
  // A click on the overlay must neither activate it nor be passed on as a mouse message.
  EXPECT_EQ(::SendMessageW(overlay->handle(), WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATEANDEAT);

  auto grid = make(grid_s, window_kind::grid, owner.get());
  grid->set_geometry({0, 0, 100, 80});
  grid->set_rounded_shape(10);
  // GetWindowRgn copies into a region that already exists, so an empty one is made first and
  // deleted by the test. It returns ERROR for a window without a region, which would mean that the
  // shape was never set.
  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(::GetWindowRgn(grid->handle(), region), ERROR);
  // The grid is 100 by 80, so this is its middle; the two points below are its first and last
  // pixels, which the rounding cuts off.
  EXPECT_TRUE(::PtInRegion(region, 50, 40));
  EXPECT_FALSE(::PtInRegion(region, 0, 0)) << "a rounded corner";
  EXPECT_FALSE(::PtInRegion(region, 99, 79)) << "a rounded corner";
  ::DeleteObject(region);
  EXPECT_TRUE(::GetWindowLongPtrW(grid->handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  grid->grab_mouse(true);
  EXPECT_EQ(::GetCapture(), grid->handle());
  // A press and release while grabbed keep the grab.
  ::SendMessageW(grid->handle(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
  ::SendMessageW(grid->handle(), WM_LBUTTONUP, 0, 0);
  // A button release often ends a capture in window code; here the grab has to last until it is
  // given up explicitly.
  EXPECT_EQ(::GetCapture(), grid->handle());
  grid->grab_mouse(false);
  EXPECT_NE(::GetCapture(), grid->handle());
}

// Dispatches messages until `done` or five seconds have gone.
template <typename F>
bool pump_until(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    // Waits at most 50 ms, so `done` and the deadline are looked at even when no message comes.
    // The inner loop empties the queue because the wait wakes for new input, not for messages an
    // earlier look has already seen.
    if (::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0)
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  return true;
}

TEST_F(Windows, TheTimerRepeatsUntilStopped) {
  recording_surface s;
  auto w = make(s, window_kind::popup);
  EXPECT_FALSE(w->timer_active());
  w->start_timer(10);
  EXPECT_TRUE(w->timer_active());
  // Two ticks are needed to tell a repeating timer from one that fires once.
  EXPECT_TRUE(pump_until([&] { return s.events.size() >= 2; }));
  w->stop_timer();
  EXPECT_FALSE(w->timer_active());
  // Nothing is dispatched after the pump has seen the second tick, so the log should hold exactly
  // two.
  EXPECT_EQ(s.events, (std::vector<std::string>{"timer", "timer"}));
}

// `run_modal` blocks, so the checks made during the loop are posted beforehand and run from inside
// it. The value given to `end_modal` becomes the result of `run_modal`.
TEST_F(Windows, AModalLoopDisablesItsOwnerUntilEndModal) {
  recording_surface main_s, popup_s;
  auto owner = make(main_s, window_kind::main);
  auto popup = make(popup_s, window_kind::popup, owner.get());
  // Both start at the opposite of what is expected, so a closure that never ran would fail the
  // test.
  bool owner_enabled_inside = true, popup_visible_inside = false;
  system.post([&] {
    owner_enabled_inside = ::IsWindowEnabled(owner->handle()) != FALSE;
    popup_visible_inside = popup->visible();
    popup->end_modal(7);
  });
  EXPECT_EQ(popup->run_modal(), 7);
  EXPECT_FALSE(owner_enabled_inside);
  EXPECT_TRUE(popup_visible_inside);
  EXPECT_TRUE(::IsWindowEnabled(owner->handle()));
  EXPECT_FALSE(popup->visible());
}

// The loop of `a` runs the outer closure, which posts the end of `b` and then enters the loop of
// `b`. That inner loop picks up the post and returns 2; only then does the outer closure go on and
// end `a` with 1.
TEST_F(Windows, NestedModalLoopsEndInTurn) {
  recording_surface a_s, b_s;
  auto a = make(a_s, window_kind::popup);
  auto b = make(b_s, window_kind::popup, a.get());
  int inner = -1;
  system.post([&] {
    system.post([&] { b->end_modal(2); });
    inner = b->run_modal();
    a->end_modal(1);
  });
  EXPECT_EQ(a->run_modal(), 1);
  EXPECT_EQ(inner, 2);
}

// The worker only posts. `order` and `ran_on` are written by the closures on the interface thread,
// so they need no lock, and the last closure ends the loop after the three numbers are in.
TEST_F(Windows, PostFromAnotherThreadRunsOnTheInterfaceThread) {
  recording_surface s;
  auto w = make(s, window_kind::popup);
  const DWORD interface_thread = ::GetCurrentThreadId();
  DWORD ran_on = 0;
  std::vector<int> order;
  std::thread worker([&] {
    // `i` is captured by value because the closure may run after the loop variable has changed or
    // gone.
    for (int i = 0; i < 3; ++i) system.post([&order, i] { order.push_back(i); });
    system.post([&] {
      ran_on = ::GetCurrentThreadId();
      w->end_modal(3);
    });
  });
  EXPECT_EQ(w->run_modal(), 3);
  // Joined before the locals that the worker refers to go out of scope.
  worker.join();
  EXPECT_EQ(ran_on, interface_thread);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// Each filter becomes a label and its patterns, both ended by a NUL, with one more NUL at the end
// of the list. Spaces between patterns turn into semicolons, and a label without brackets gets
// `*`.
TEST(SaveDialog, FiltersBecomeTheSystemsPairs) {
  struct row {
    const char* filter;
    std::wstring expected;
  };
  using namespace std::string_literals;
  // The `s` suffix keeps the embedded NULs; a string built from a plain literal would stop at the
  // first one.
  const row rows[] = {
      {"Text files (*.txt)", L"Text files (*.txt)\0*.txt\0\0"s},
      {"Logs (*.txt *.log);;All files (*)", L"Logs (*.txt *.log)\0*.txt;*.log\0All files (*)\0*\0\0"s},
      {"Everything", L"Everything\0*\0\0"s},
      {"", L""s},
  };
  for (const row& r : rows) EXPECT_EQ(save_filter(r.filter), r.expected) << r.filter;
}

TEST(Scale, FromTheWorkAreaAsOnLinux) {
  struct row {
    int w, h;
    double scale;
  };
  // The smaller of two ratios wins. For 800 by 600 the height would allow 600 * 25 / 36 / 600,
  // about 0.694, but the width gives 0.65. For 1920 by 1040 the height decides, at about 1.204. A
  // zero or negative side falls back to 1.
  const row rows[] = {
      {800, 600, 0.65}, {1920, 1040, 1040 * 25.0 / 36 / 600}, {1000, 2000, 0.8125}, {0, 600, 1.0}, {800, -1, 1.0},
  };
  for (const row& r : rows) EXPECT_DOUBLE_EQ(scale_for_work_area(r.w, r.h), r.scale) << r.w << "x" << r.h;
  EXPECT_GT(primary_work_area_scale(), 0);
}

}  // namespace
}  // namespace zr::ui::win32
