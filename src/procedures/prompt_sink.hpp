// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the update procedures tell that the user must press and hold a headset button, and
// when that is over. A front end installs one sink for the process; the procedures know no
// window, so a sink that has nobody to tell drops the prompt.
#include "platform/service.hpp"

namespace zr {

// The button the user holds: the headset's "[-]" button, or its "Phone" button.
enum class prompt_button { minus, phone };
const char* prompt_button_name(prompt_button b);

class prompt_sink {
 public:
  virtual ~prompt_sink() = default;
  // Called on the update worker; must only queue (never touch a widget).
  virtual void prompt_shown(prompt_button button) = 0;
  virtual void prompt_ended() = 0;
};

// Null until a front end installs one.
prompt_sink* set_prompt_sink(prompt_sink* sink);
prompt_sink* current_prompt_sink();

using scoped_prompt_sink = scoped_service<prompt_sink, set_prompt_sink>;

}  // namespace zr
