// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/popup_looks.hpp"

#include <string_view>

#include "screens/design.hpp"

namespace zr::ui {

namespace {

// The rectangle from (left, top) to (right, bottom), both one past the last pixel.
rect span(int left, int top, int right, int bottom) { return {left, top, right - left, bottom - top}; }

// Lays out a message popup with or without a title. Right and bottom edges are measured back from
// the scaled size, so the button keeps its distance from the lower edge whatever the height. At
// scale 1 a titled 424 x 278 popup has its message from y 90 to 178 and its button from 198 to
// 248.
result_look result(bool titled, int design_w, int design_h) {
  result_look l;
  l.w = scaled(design_w);
  l.h = scaled(design_h);
  auto t = [](double n) { return scaled_trunc(n); };
  if (!titled) {
    l.message = span(0, t(40), l.w, t(80));
    l.button = span(t(30), l.h - t(80), l.w - t(30), l.h - t(25));
  } else {
    l.title = span(0, t(40), l.w, t(80));
    l.message = span(t(20), t(90), l.w - t(20), l.h - t(100));
    l.button = span(t(30), l.h - t(80), l.w - t(30), l.h - t(30));
  }
  // A diameter, not a radius: paint() halves it.
  l.button_corner = scaled(25);
  return l;
}

}  // namespace

// The black fill shows only in the corners that the white rounded rectangle leaves uncovered. The
// order matters, since each step paints over the one before.
void result_look::paint(canvas& c, text_metrics& m) const {
  const rect all{0, 0, w, h};
  c.fill_rect(all, palette::kBlack);
  c.rounded_rect(rectf(all), scaled(25) / 2.0, palette::kWhite);
  if (!title_text.empty()) c.draw_text(title, {title_font, palette::kText}, title_text);
  // One line of the message after another, each as high as the font's line; lines that run out
  // of the message's box are cut off at it.
  if (const int line = m.line_height(message_font); line > 0) {
    int y = message.y;
    // The clip spans the popup's full width but only the message's height. As the style neither
    // wraps nor clips, a long line may run past the message box sideways, but never down into the
    // button.
    c.push_clip({0, message.y, w, message.h});
    const text_style style{message_font, palette::kText, h_align::centre, v_align::top, false, false};
    std::string_view rest = message_text;
    while (true) {
      // Without a further line break, end is npos and substr takes the whole rest, so the last
      // line is drawn before the loop ends. Two breaks in a row yield an empty line that still
      // takes up its height.
      const std::size_t end = rest.find('\n');
      c.draw_text({message.x, y, message.w, line}, style, rest.substr(0, end));
      y += line;
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    c.pop_clip();
  }
  const double br = button_corner / 2.0;
  c.rounded_rect(rectf(button), br, palette::kText);
  c.draw_text(button, {"R16", palette::kWhite}, button_text);
}

result_look update_failed_look(const std::string& model, int error_code) {
  result_look l = result(true, 424, 278);
  l.title_text = "Update Failed.";
  // The breaks are part of the text because paint() doesn't wrap; a longer model name lengthens
  // the first line only.
  l.message_text =
      "The firmware update for the " + model +
      " was\nunsuccessful. Please reconnect the headset and\ntry again.\n Error Code : " + std::to_string(error_code);
  l.button_text = "Try again";
  return l;
}

result_look download_failed_look(const std::string& model) {
  result_look l = result(true, 424, 252);
  l.title_text = "Download Failed.";
  l.message_text =
      "Unable to download the " + model + " firmware. Please \ncheck your internet connection and try again.";
  l.button_text = "Try again";
  l.button_corner = 30;
  return l;
}

result_look network_error_look() {
  result_look l = result(true, 424, 252);
  l.title_text = "Network Error.";
  l.message_text = "Please check your internet connection and try \nagain.";
  l.button_text = "Try again";
  return l;
}

// Uses the untitled layout, in which the message starts at the height a title would otherwise
// take.
result_look new_updater_look() {
  result_look l = result(false, 435, 224);
  l.message_text = "A new version of the Updater Software is available. \nPlease upgrade now";
  l.message_font = "R16B";
  l.button_text = "Next";
  return l;
}

// The sentence runs on into the lower line that paint() draws, so the two must be reworded
// together.
std::string prompt_look::upper_line() const { return "Press and hold the " + button_name + " Button until this"; }

void prompt_look::paint(canvas& c) const {
  const rect all{0, 0, w, h};
  c.fill_rect(all, palette::kBlack);
  c.rounded_rect(rectf(all), scaled(32) / 2.0, palette::kWhite);
  c.draw_text(title, {"M20", palette::kText}, "Continue on your Device");
  c.draw_text(upper, {"R16", palette::kText}, upper_line());
  c.draw_text(lower, {"R16", palette::kText}, "message disappears.");
}

// Splits one message box into two stacked lines at its middle. The lower line takes the remainder,
// so an odd height loses no pixel: at scale 1.1 the box runs from 92 to 145, and the lines are 26
// and 27 high.
prompt_look hold_button_look(const std::string& button_name) {
  prompt_look l;
  l.w = scaled(424);
  l.h = scaled(172);
  l.button_name = button_name;
  auto s = [](double n) { return scaled(n); };
  l.title = span(s(24), s(40), l.w - s(24), s(72));
  const rect message = span(s(24), s(84), l.w - s(24), s(132));
  const int mid = message.y + message.h / 2;
  l.upper = {message.x, message.y, message.w, mid - message.y};
  l.lower = {message.x, mid, message.w, message.bottom() - mid};
  return l;
}

}  // namespace zr::ui
