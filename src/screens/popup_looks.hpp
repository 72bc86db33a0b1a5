// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the five popups show and where: sizes, rectangles and texts at the current scale, and
// their drawing. Every backend's popup window draws one of these.
#include <string>

#include "screens/canvas.hpp"

namespace zr::ui {

// The four result popups: a white card on black, a title, a message of lines and one dark
// button.
struct result_look {
  int w = 0, h = 0;
  rect title, message, button;  // title is empty on the popup without one
  std::string title_text, message_text, button_text;
  const char* title_font = "R20B";
  const char* message_font = "R16";
  int button_corner = 0;
  void paint(canvas& c, text_metrics& m) const;
};

result_look update_failed_look(const std::string& model, int error_code);
result_look download_failed_look(const std::string& model);
result_look network_error_look();
result_look new_updater_look();

// The prompt to hold a headset button.
struct prompt_look {
  int w = 0, h = 0;
  rect title, upper, lower;
  std::string button_name;
  std::string upper_line() const;
  void paint(canvas& c) const;
};

prompt_look hold_button_look(const std::string& button_name);

}  // namespace zr::ui
