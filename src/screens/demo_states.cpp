// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/demo_states.hpp"

#include "app/device_controller.hpp"
#include "screens/design.hpp"
#include "screens/grid_look.hpp"
#include "screens/names.hpp"
#include "screens/popup_looks.hpp"
#include "screens/screen_looks.hpp"

namespace zr::ui {

namespace {

// Builds the fixed catalogue of screens and popups that can be painted without a device or a
// running dialog. Each entry pairs a name with a callback that lays out its own look at the
// current scale, fills in sample values and paints it on the canvas it is handed. Main screens go
// through paint_screen with a frame from chrome(), while the grid and the popups paint themselves.
// Layout happens inside the callbacks, so a change of g_scale between building the list and
// drawing still takes effect.
chrome_look chrome(button_caption caption) {
  chrome_look l = chrome_for(scaled(kDesignWidth), scaled(kDesignHeight));
  l.button_shown = caption != button_caption::none;
  l.caption = caption;
  return l;
}

// The client size that the screen layouts and the grid measure against; chrome() uses the same two
// lengths, so frame and content agree.
int width() { return scaled(kDesignWidth); }
int height() { return scaled(kDesignHeight); }

// Shared by the two finish states, which differ only in the warning passed in.
complete_look complete(const char* warning) {
  complete_look l = complete_for(width(), height());
  l.version = "1.1.0";
  l.warning = warning;
  return l;
}

}  // namespace

// The order of the add calls is the order of the returned list, and the numeric prefixes of the
// names follow it.
std::vector<demo_state> demo_states() {
  std::vector<demo_state> states;
  auto add = [&](const char* name, std::function<void(canvas&, text_metrics&)> draw) {
    states.push_back({name, std::move(draw)});
  };
  // The last argument lists the picture elements to paint. They are pointers into the local look,
  // which must therefore stay alive until paint_screen returns.
  add("01-home", [](canvas& c, text_metrics&) {
    const home_look l = home_for(width(), height());
    paint_screen(c, chrome(button_caption::start), l, {&l.headset});
  });
  add("02-recognition-info", [](canvas& c, text_metrics&) {
    const instructions_look l = instructions_for(width(), height());
    paint_screen(c, chrome(button_caption::next), l, {&l.connect, &l.steps});
  });
  add("03-loading", [](canvas& c, text_metrics&) {
    connecting_look l = connecting_for(width(), height());
    // A fixed angle stands in for the animation, so repeated drawings of this state are identical.
    l.spinner.degrees = 40;
    paint_screen(c, chrome(button_caption::none), l, {&l.spinner});
  });
  add("04-fail-connection", [](canvas& c, text_metrics&) {
    const failure_look l = failure_for(width(), height());
    paint_screen(c, chrome(button_caption::next), l, {&l.failure});
  });
  add("05-update-start", [](canvas& c, text_metrics&) {
    versions_look l = versions_for(width(), height());
    l.model = "ZR4";
    l.current = "1.0.5";
    l.latest = "1.1.0";
    l.language = "German";
    l.dropdown = true;
    l.dropdown_arrow.shown = true;
    paint_screen(c, chrome(button_caption::next), l, {&l.arrow, &l.dropdown_arrow});
  });
  // Painted without chrome, as the grid is a surface of its own. Selection 1 is the second item,
  // German, and seven items in three columns fill three rows. "Unified" has no native name in the
  // table and is shown as it is.
  add("06-language-list", [](canvas& c, text_metrics&) {
    std::vector<language_item> items;
    for (const char* l : {"English", "German", "French", "Spanish", "Italian", "Japanese", "Unified"})
      items.push_back({l, native_language_name(l)});
    grid_for(width(), height(), std::move(items), 1).paint(c);
  });
  add("07-already-firmware", [](canvas& c, text_metrics&) {
    up_to_date_look l = up_to_date_for(width(), height());
    l.model = "ZR4";
    l.version = "1.1.0";
    paint_screen(c, chrome(button_caption::ok), l, {});
  });
  add("08-download", [](canvas& c, text_metrics&) {
    progress_look l = download_for(width(), height());
    l.shown = 45;
    paint_screen(c, chrome(button_caption::none), l, {});
  });
  add("09-update", [](canvas& c, text_metrics&) {
    progress_look l = update_for(width(), height());
    l.shown = 72;
    paint_screen(c, chrome(button_caption::none), l, {});
  });
  add("10-update-finish",
      [](canvas& c, text_metrics&) { paint_screen(c, chrome(button_caption::ok), complete(""), {}); });
  // The sample code -30 ends up in the last line of the popup's message. Popups with a message
  // need the text metrics to step from line to line.
  add("11-popup-update-failed", [](canvas& c, text_metrics& m) { update_failed_look("ZR4", -30).paint(c, m); });
  add("12-popup-download-failed", [](canvas& c, text_metrics& m) { download_failed_look("ZR4").paint(c, m); });
  add("13-popup-network-error", [](canvas& c, text_metrics& m) { network_error_look().paint(c, m); });
  add("14-popup-new-updater", [](canvas& c, text_metrics& m) { new_updater_look().paint(c, m); });
  add("15-popup-phone", [](canvas& c, text_metrics&) { hold_button_look("[-]").paint(c); });
  add("16-update-finish-warning", [](canvas& c, text_metrics&) {
    paint_screen(c, chrome(button_caption::ok), complete(update_warning_text(update_warning::voice_trigger_not_loaded)),
                 {});
  });
  return states;
}

}  // namespace zr::ui
