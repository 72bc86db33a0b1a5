// SPDX-License-Identifier: GPL-3.0-or-later
// The console's control events (Ctrl-C, Ctrl-Break, the console window closed) as the
// interrupt, terminate and hang-up requests. Windows calls the handler on a thread of its own,
// so it may take a lock and wake the waiter. The requests keep the names of the signals they
// stand for, which the history records carry.
#include "platform/interrupts.hpp"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace zr {

namespace {

// The numbers the C library's signals have on every platform, for the conventional status.
constexpr int kSigHup = 1;
constexpr int kSigInt = 2;
constexpr int kSigTerm = 15;
// Windows ends the process once the handler of a closed console returns (within 5 s at most):
// the waiter gets this long to wind the work down first.
constexpr DWORD kCloseGraceMs = 4000;
// A request left unread is dropped past this many, as a full pipe would drop it.
constexpr std::size_t kMaxPending = 64;

std::mutex g_mutex;
std::condition_variable g_wake;
std::deque<interrupt_kind> g_pending;
bool g_catching = false;

interrupt_kind kind_of(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return interrupt_kind::interrupt;
    case CTRL_BREAK_EVENT: return interrupt_kind::terminate;
    case CTRL_CLOSE_EVENT: return interrupt_kind::hang_up;
    default: return interrupt_kind::none;
  }
}

BOOL WINAPI on_console_event(DWORD event) {
  const interrupt_kind kind = kind_of(event);
  if (kind == interrupt_kind::none) return FALSE;
  {
    std::lock_guard lock(g_mutex);
    if (!g_catching) return FALSE;
    if (g_pending.size() < kMaxPending) g_pending.push_back(kind);
  }
  g_wake.notify_all();
  if (kind == interrupt_kind::hang_up) ::Sleep(kCloseGraceMs);
  return TRUE;
}

}  // namespace

bool catch_interrupts() {
  std::lock_guard lock(g_mutex);
  if (g_catching) return true;
  if (!::SetConsoleCtrlHandler(&on_console_event, TRUE)) return false;
  g_catching = true;
  return true;
}

void release_interrupts() {
  std::lock_guard lock(g_mutex);
  if (!g_catching) return;
  ::SetConsoleCtrlHandler(&on_console_event, FALSE);
  g_catching = false;
  g_pending.clear();
}

interrupt_kind wait_for_interrupt(int timeout_ms) {
  std::unique_lock lock(g_mutex);
  if (!g_catching) return interrupt_kind::none;
  if (!g_wake.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return !g_pending.empty(); }))
    return interrupt_kind::none;
  const interrupt_kind kind = g_pending.front();
  g_pending.pop_front();
  return kind;
}

int interrupt_exit_status(interrupt_kind kind) {
  switch (kind) {
    case interrupt_kind::interrupt: return 128 + kSigInt;
    case interrupt_kind::terminate: return 128 + kSigTerm;
    case interrupt_kind::hang_up: return 128 + kSigHup;
    case interrupt_kind::none: break;
  }
  return 128;
}

void end_process_now(int status) { std::_Exit(status); }

}  // namespace zr
