// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main dialog's screens, the captions of the button bar, and the languages' own names.
#include <string>

namespace zr::ui {

// none: a dialog that is not one of the nine screens (the main dialog itself).
enum class screen_name {
  none,
  home,
  connect_instructions,
  connecting,
  connection_failed,
  versions,
  up_to_date,
  update_complete,
  download,
  update,
};

// The number a scripted run of the program is told for each screen it shows (the screens'
// resource numbers, which scripts wait for); 0 for none.
int trace_number(screen_name s);

enum class button_caption { none, start, next, ok, close, apply, done };
// "Start", "Next", "OK", "Close", "Apply", "Done"; empty for none.
const char* caption_text(button_caption c);

// English language names to native names; anything else as it is.
std::string native_language_name(const std::string& name);

}  // namespace zr::ui
