// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Temporary files and folders that must not outlive the process, whichever way it ends: the
// ordinary ways out remove them themselves, and an ending that skips the destructors (a second
// interrupt, an uncaught exception) removes what is registered here first.
#include <string>

namespace zr {

// Registers a file or a folder (removed with its content); forget_temporary() once it is gone.
void remove_on_forced_end(const std::string& path);
void forget_temporary(const std::string& path);

// Removes everything registered, ignoring what is already gone; the list is emptied.
void remove_registered_temporaries();

}  // namespace zr
