// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop program's --demo: an emulated headset and the loopback firmware server in place
// of the real ones. Linked into the program only, not into the GUI library.
#include "ui/startup_check.hpp"

namespace zr::ui {

session start_demo_session(const program_options& options);

}  // namespace zr::ui
