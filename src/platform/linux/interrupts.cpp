// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/interrupts.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>

namespace zr {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The self-pipe: the handler writes the signal number, the waiter reads it. Both ends are
// non-blocking, so a handler never waits on a full pipe (a request is then dropped, which
// only happens when hundreds arrive unread).
int g_pipe[2] = {-1, -1};
bool g_catching = false;
std::mutex g_setup_mutex;

extern "C" void on_interrupt_signal(int signo) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

interrupt_kind kind_of(int signo) {
  switch (signo) {
    case SIGINT: return interrupt_kind::interrupt;
    case SIGTERM: return interrupt_kind::terminate;
    case SIGHUP: return interrupt_kind::hang_up;
    default: return interrupt_kind::none;
  }
}

int signal_of(interrupt_kind kind) {
  switch (kind) {
    case interrupt_kind::interrupt: return SIGINT;
    case interrupt_kind::terminate: return SIGTERM;
    case interrupt_kind::hang_up: return SIGHUP;
    case interrupt_kind::none: break;
  }
  return 0;
}

}  // namespace

bool catch_interrupts() {
  std::lock_guard lock(g_setup_mutex);
  if (g_catching) return true;
  if (g_pipe[0] < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_pipe[0] = fds[0];
    g_pipe[1] = fds[1];
  }
  struct sigaction action {};
  action.sa_handler = &on_interrupt_signal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls of the working threads go on as if nothing had happened.
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
  g_catching = true;
  return true;
}

void release_interrupts() {
  std::lock_guard lock(g_setup_mutex);
  if (!g_catching) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
  g_catching = false;
  // The pipe stays: a handler that began before the reset may still write to it, and a
  // request left in it is dropped now.
  unsigned char byte;
  while (::read(g_pipe[0], &byte, 1) == 1) {
  }
}

interrupt_kind wait_for_interrupt(int timeout_ms) {
  const int fd = g_pipe[0];
  if (fd < 0) return interrupt_kind::none;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return interrupt_kind::none;
  unsigned char byte = 0;
  if (::read(fd, &byte, 1) != 1) return interrupt_kind::none;
  return kind_of(byte);
}

int interrupt_exit_status(interrupt_kind kind) { return 128 + signal_of(kind); }

void end_process_now(int status) { ::_exit(status); }

}  // namespace zr
