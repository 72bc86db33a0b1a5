// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The screenshot mode's demo states without a toolkit: every screen and popup in the fixed
// state the pictures show, drawn at the current g_scale. A backend's drawing of the same states
// is compared with these, call by call.
#include <functional>
#include <vector>

#include "screens/canvas.hpp"

namespace zr::ui {

struct demo_state {
  const char* name;  // the picture's file name without its extension ("01-home")
  std::function<void(canvas&, text_metrics&)> draw;
};

std::vector<demo_state> demo_states();

}  // namespace zr::ui
