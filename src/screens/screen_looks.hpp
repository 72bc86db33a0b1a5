// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the nine screens show and where: their rectangles in pixels of a client area, the
// texts and pictures they hold, and their drawing. Every backend's screens draw these.
#include <string>

#include "screens/canvas.hpp"
#include "screens/design.hpp"
#include "screens/names.hpp"

namespace zr::ui {

// A picture in a rectangle of its own, on a plain background.
struct picture_spot {
  picture pic = picture::logo;
  rect r;
  double degrees = 0;
  colour background = palette::kBackground;
  bool shown = true;
  void paint(canvas& c) const;
};

// The dialog base's part of every screen: the close cross, the logo with its version badge,
// and the button bar.
struct chrome_look {
  int w = 0, h = 0;
  picture_spot close, logo;
  rect button;
  bool button_shown = false;
  button_caption caption = button_caption::none;
  bool button_hover = false, logo_hover = false;
  rect badge() const;
  // The bar and the badge; the pictures come last, over everything (paint_screen).
  void paint(canvas& c) const;
};
chrome_look chrome_for(int w, int h);

// The home screen's subtitle names the system the program runs on.
const char* platform_subtitle_text();

struct home_look {
  rect subtitle, brand, series, label;
  picture_spot headset;
  void paint(canvas& c) const;
};
home_look home_for(int w, int h);

struct instructions_look {
  rect line1, line2;
  picture_spot connect, steps;
  void paint(canvas& c) const;
};
instructions_look instructions_for(int w, int h);

struct connecting_look {
  rect title;
  picture_spot spinner;
  void paint(canvas& c) const;
};
connecting_look connecting_for(int w, int h);

struct failure_look {
  rect line1, line2;
  picture_spot failure;
  void paint(canvas& c) const;
};
failure_look failure_for(int w, int h);

struct versions_look {
  rect title, current_label, new_label, current_value, new_value, box;
  picture_spot arrow, dropdown_arrow;
  std::string model, current, latest, language;
  bool dropdown = false;
  // Where the language's name is written inside the box.
  rect language_text() const;
  void paint(canvas& c) const;
};
versions_look versions_for(int w, int h);

struct up_to_date_look {
  rect line1, line2, label, value;
  std::string model, version;
  void paint(canvas& c) const;
};
up_to_date_look up_to_date_for(int w, int h);

struct complete_look {
  rect title, label, value, warning_box;
  std::string version, warning;  // the warning, when not empty, is wrapped under the version
  void paint(canvas& c) const;
};
complete_look complete_for(int w, int h);

// The percentage, sign and bar of both progress screens.
struct progress_look {
  rect title, subtitle, number, percent, bar;
  std::string title_text;
  int shown = 0;
  // The filled part of the bar for a percentage (empty at 0).
  rect bar_fill(int percentage) const;
  void paint(canvas& c) const;
};
progress_look download_for(int w, int h);
progress_look update_for(int w, int h);

// A whole screen as its window shows it: the background, the chrome, the screen's own content,
// then the pictures (the chrome's first).
template <class Look>
void paint_screen(canvas& c, const chrome_look& chrome, const Look& look,
                  std::initializer_list<const picture_spot*> pictures) {
  c.fill_rect({0, 0, chrome.w, chrome.h}, palette::kBackground);
  chrome.paint(c);
  look.paint(c);
  chrome.close.paint(c);
  chrome.logo.paint(c);
  for (const picture_spot* p : pictures)
    if (p->shown) p->paint(c);
}

}  // namespace zr::ui
