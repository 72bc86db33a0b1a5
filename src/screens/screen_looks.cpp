// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/screen_looks.hpp"

namespace zr::ui {

namespace {
// Degrees, background and shown keep the defaults of picture_spot; a look that needs others sets
// them afterwards, as versions_for does for its dropdown arrow.
picture_spot spot(picture p, rect r) {
  picture_spot s;
  s.pic = p;
  s.r = r;
  return s;
}
// Sets only the font and colour. Alignment, wrapping and clipping come from the defaults of
// text_style, so a change there moves nearly all the text of the screens.
text_style centred(const char* font, colour c) { return {font, c}; }
}  // namespace

// The fill removes what was there before, such as the previous position of a turning picture. The
// clip holds a turned picture inside its own rectangle: a 56 x 56 square at 45 degrees spans about
// 79 pixels. The shown flag is not looked at here; paint_screen tests it for the pictures passed
// in its list.
void picture_spot::paint(canvas& c) const {
  c.fill_rect(r, background);
  c.push_clip(r);
  c.draw_picture(pic, r, degrees);
  c.pop_clip();
}

// The literal rectangles belong to an 800 x 600 layout (the button bar starts at 512 and is 88
// high, ending at 600), and map_rect turns them into the client area of w by h.
chrome_look chrome_for(int w, int h) {
  chrome_look l;
  l.w = w;
  l.h = h;
  l.close = spot(picture::close_button, map_rect(748, 16, 32, 32, w, h));
  l.logo = spot(picture::logo, map_rect(32, 24, 96, 24, w, h));
  l.button = map_rect(0, 512, 800, 88, w, h);
  return l;
}

rect chrome_look::badge() const { return {logo.r.x, logo.r.bottom() + scaled(2), scaled(50), scaled(20)}; }

void chrome_look::paint(canvas& c) const {
  if (button_shown) {
    c.fill_rect(button, palette::kButtonBar);
    text_style style = centred("M24", button_hover ? palette::kAccent : palette::kText);
    style.or_default = true;
    c.draw_text(button, style, caption_text(caption));
  }
  const rect b = badge();
  // Filled whether or not the logo is hovered, so that a repaint after the pointer leaves removes
  // the frame and the version text.
  c.fill_rect(b, palette::kBackground);
  if (logo_hover) {
    c.outline_rect(b, palette::kDarkText);
    c.draw_text(b, centred("R16", palette::kDarkText), "1.0.0");
  }
}

const char* platform_subtitle_text() {
#if defined(_WIN32)
  return "Updater Software for Windows PC";
#elif defined(__APPLE__)
  return "Updater Software for Mac";
#else
  return "Updater Software for Linux PC";
#endif
}

home_look home_for(int w, int h) {
  // The values follow the order of home_look's members. The first four are all rects, so
  // reordering the members would still compile and swap their places. Brand, series and label
  // share a bottom edge at 194 (138 + 56 and 154 + 40).
  return {map_rect(216, 88, 380, 38, w, h), map_rect(201, 138, 210, 56, w, h), map_rect(427, 138, 110, 56, w, h),
          map_rect(547, 154, 68, 40, w, h), spot(picture::home_headset, map_rect(0, 232, 800, 200, w, h))};
}

void home_look::paint(canvas& c) const {
  c.fill_rect(subtitle, palette::kBackground);
  c.draw_text(subtitle, centred("M24", palette::kSecondary), platform_subtitle_text());
  c.draw_text(brand, centred("HALVO48", palette::kText), "HALVO");
  c.draw_text(series, centred("HALVO48", palette::kText), "ZR");
  c.draw_text(label, centred("M24", palette::kText), "Series");
}

instructions_look instructions_for(int w, int h) {
  // The two line boxes overlap, 64 to 124 and 96 to 156. With the text centred vertically in each,
  // the lines stand 32 apart.
  return {map_rect(120, 64, 560, 60, w, h), map_rect(120, 96, 560, 60, w, h),
          spot(picture::connect_steps, map_rect(160, 300, 480, 160, w, h)),
          spot(picture::steps, map_rect(40, 190, 720, 98, w, h))};
}

void instructions_look::paint(canvas& c) const {
  // This fill has to come before both texts, and line2 gets none of its own: its box covers the
  // lower part of line1 and would wipe text already drawn there.
  c.fill_rect(line1, palette::kBackground);
  c.draw_text(line1, centred("R24", palette::kText), "Power off the ZR headset and connect it");
  c.draw_text(line2, centred("R24", palette::kText), "to your PC using a standard USB cable.");
}

connecting_look connecting_for(int w, int h) {
  return {map_rect(120, 64, 560, 120, w, h), spot(picture::spinner, map_rect(372, 304, 56, 56, w, h))};
}

void connecting_look::paint(canvas& c) const {
  c.draw_text(title, centred("R24", palette::kText), "Please wait a moment");
}

failure_look failure_for(int w, int h) {
  return {map_rect(120, 64, 560, 60, w, h), map_rect(120, 96, 560, 60, w, h),
          spot(picture::failure, map_rect(160, 300, 480, 160, w, h))};
}

void failure_look::paint(canvas& c) const {
  c.draw_text(line1, centred("R24", palette::kText), "Connection Failure. Ensure the headset is");
  c.draw_text(line2, centred("R24", palette::kText), "powered off and properly connected to the PC.");
}

versions_look versions_for(int w, int h) {
  versions_look l;
  l.title = map_rect(80, 64, 640, 120, w, h);
  l.current_label = map_rect(90, 252, 282, 32, w, h);
  l.new_label = map_rect(428, 252, 282, 32, w, h);
  l.current_value = map_rect(90, 302, 282, 72, w, h);
  l.new_value = map_rect(428, 302, 282, 72, w, h);
  l.box = map_rect(308, 192, 184, 48, w, h);
  l.arrow = spot(picture::version_arrow, map_rect(380, 312, 40, 40, w, h));
  l.dropdown_arrow = spot(picture::dropdown_arrow, map_rect(445, 200, 32, 32, w, h));
  // The arrow lies inside the white language box (445 to 477 within 308 to 492), so its own fill
  // must be white too.
  l.dropdown_arrow.background = palette::kWhite;
  // Hidden to match the dropdown flag, which starts false. The two are separate: paint tests
  // dropdown for the box, paint_screen tests shown for the arrow, so whoever changes one must
  // change the other.
  l.dropdown_arrow.shown = false;
  return l;
}

rect versions_look::language_text() const {
  const int left = box.x + scaled(15);
  return {left, box.y, box.right() - 50 - left, box.h};
}

void versions_look::paint(canvas& c) const {
  c.draw_text(title, centred("R24", palette::kText), "The " + model + " is ready for an update");
  c.draw_text(current_label, centred("R20", palette::kSecondary), "Current Version");
  c.draw_text(new_label, centred("R20", palette::kSecondary), "New Version");
  c.draw_text(current_value, centred("HALVO60", palette::kDigits), current);
  c.draw_text(new_value, centred("HALVO60", palette::kAccent), latest);
  // Everything below belongs to the language box, so whatever must appear without it has to be
  // drawn above this line.
  if (!dropdown) return;
  // The half-pixel inset puts the middle of the 1-wide pen on pixel centres. For a box from 308 to
  // 492 the outline runs from 308.5 to 491.5 and the pen covers exactly 308 to 492.
  c.rounded_rect(rectf(box.x + 0.5, box.y + 0.5, box.w - 1.0, box.h - 1.0), scaled(15) / 2.0, palette::kWhite,
                 palette::kBoxFrame, 1);
  std::string name = native_language_name(language);
  if (name.empty()) name = "Select Language";
  c.draw_text(language_text(), {"R16", palette::kText, h_align::left}, name);
}

up_to_date_look up_to_date_for(int w, int h) {
  up_to_date_look l;
  l.line1 = map_rect(80, 48, 640, 120, w, h);
  l.line2 = map_rect(80, 80, 640, 120, w, h);
  l.label = map_rect(260, 252, 282, 32, w, h);
  l.value = map_rect(260, 302, 282, 72, w, h);
  return l;
}

void up_to_date_look::paint(canvas& c) const {
  c.draw_text(line1, centred("R24", palette::kText), "The " + model + " is ready for an update.");
  c.draw_text(line2, centred("R24", palette::kText), "No update is required.");
  c.draw_text(label, centred("R20", palette::kSecondary), "Current Version");
  c.draw_text(value, centred("HALVO60", palette::kDigits), version);
}

complete_look complete_for(int w, int h) {
  complete_look l;
  l.title = map_rect(120, 64, 560, 120, w, h);
  l.label = map_rect(260, 252, 282, 32, w, h);
  l.value = map_rect(260, 302, 282, 72, w, h);
  // Fits between the end of the version value (302 + 72 = 374) and the button bar at 512: it runs
  // from 400 to 484.
  l.warning_box = map_rect(80, 400, 640, 84, w, h);
  return l;
}

void complete_look::paint(canvas& c) const {
  c.draw_text(title, centred("R24", palette::kText), "Update Complete.");
  c.draw_text(label, centred("R20", palette::kSecondary), "Current Version");
  c.draw_text(value, centred("HALVO60", palette::kDigits), version);
  // A sentence too long for one line: wrapped within its box, in the accent colour.
  if (!warning.empty())
    c.draw_text(warning_box, {"R16", palette::kAccent, h_align::centre, v_align::top, true}, warning);
}

namespace {
// Title and subtitle are given in layout coordinates and mapped here; a rectangle that is already
// mapped would be scaled twice.
progress_look progress_for(int w, int h, rect title, rect subtitle, const char* title_text) {
  progress_look l;
  l.title = map_rect(title.x, title.y, title.w, title.h, w, h);
  l.subtitle = map_rect(subtitle.x, subtitle.y, subtitle.w, subtitle.h, w, h);
  l.number = map_rect(313, 284, 128, 56, w, h);
  l.percent = map_rect(400, 275, 128, 56, w, h);
  l.bar = map_rect(64, 380, 672, 12, w, h);
  l.title_text = title_text;
  return l;
}
}  // namespace

progress_look download_for(int w, int h) {
  return progress_for(w, h, {140, 64, 520, 120}, {140, 96, 520, 120}, "Downloading Firmware");
}

progress_look update_for(int w, int h) {
  return progress_for(w, h, {120, 64, 560, 120}, {120, 96, 560, 120}, "Updating Firmware ");
}

rect progress_look::bar_fill(int percentage) const {
  if (percentage <= 0) return {};
  // Multiplies before dividing: 45 percent of a 672-wide bar is 30240 / 100 = 302. The fill is at
  // least as wide as it is high, so its round ends keep their shape: 1 percent would be 6 and
  // becomes 12. There is no upper limit here, so the percentage must not exceed 100 if the fill is
  // to stay on the track.
  return {bar.x, bar.y, std::max(bar.h, percentage * bar.w / 100), bar.h};
}

void progress_look::paint(canvas& c) const {
  c.draw_text(title, centred("R24", palette::kText), title_text);
  c.draw_text(subtitle, centred("R24", palette::kText), "Please wait... ");
  // Clears the old digits before the new ones. The box (313 to 441) overlaps that of the percent
  // sign (from 400), so the sign must be drawn after this fill.
  c.fill_rect(number, palette::kBackground);
  c.draw_text(number, centred("HALVO48", palette::kText), std::to_string(shown));
  c.draw_text(percent, {"HALVO26", palette::kText, h_align::centre, v_align::bottom}, "%");
  const double r = bar.h / 2.0;
  c.rounded_rect(rectf(bar), r, palette::kBarTrack);
  if (shown > 0) c.rounded_rect(rectf(bar_fill(shown)), r, palette::kAccent);
}

}  // namespace zr::ui
