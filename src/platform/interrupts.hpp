// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Requests from outside to stop the process (Ctrl-C, a termination request, a closed terminal),
// turned into events that an ordinary thread waits for instead of ending the process at once.
// The handler only records which request came; everything else runs on the waiting thread.
namespace zr {

enum class interrupt_kind { none, interrupt, terminate, hang_up };

// Starts catching the three requests. False when the platform could not; they then keep their
// default effect. Safe to call again; release_interrupts() undoes it.
bool catch_interrupts();
void release_interrupts();

// Waits up to timeout_ms of real time for the next caught request (one waiter at a time);
// none when the time passed or nothing is being caught.
interrupt_kind wait_for_interrupt(int timeout_ms);

// The status a process conventionally ends with after the request (128 + the signal number),
// and the request's usual name ("SIGINT").
int interrupt_exit_status(interrupt_kind kind);
const char* interrupt_name(interrupt_kind kind);

// Ends the process at once with `status`: no destructor or exit handler runs, so a thread
// that is still working cannot hold the end up.
[[noreturn]] void end_process_now(int status);

}  // namespace zr
