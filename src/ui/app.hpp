// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Start-up of the desktop program and its command-line modes.
#include <QString>
#include <functional>
#include <string>

#include "screens/canvas.hpp"
#include "screens/names.hpp"
#include "ui/startup_check.hpp"

class QWidget;

namespace zr::ui {

// g_scale from the primary screen's available geometry (1.0 when there is none).
double scale_from_primary_screen();

// The start-up steps before the main dialog: the art's decoding started, g_scale (from the
// primary screen when scale is 0), the fonts from dir (the `font` folder beside the executable
// when empty).
void prepare_startup(double scale, const QString& font_dir = {});

// Fills the font registry at `scale` from the `font` folder beside the executable (or dir).
int load_program_fonts(double scale, const QString& dir = {});

// The screenshot mode's demo states one by one: each screen and popup in a fixed state, from a
// scripted controller. visit's results are and-ed.
bool for_each_screenshot(const std::function<bool(const char* name, QWidget& w)>& visit);
// The drawing of a widget of the program (a screen with its pictures, a popup, the language
// grid) onto c, as its paint would draw it.
void record_drawing(QWidget& w, canvas& c, text_metrics& m);

// Writes a PNG of every screen and popup in a fixed demo state into dir. Returns the number
// of images written, or -1 when dir cannot be written.
int write_screenshots(const QString& dir, double scale);

struct program_options {
  bool screenshots = false;
  QString screenshot_dir;
  double scale = 0;  // 0: from the screen
  bool demo = false;
  std::string demo_product;
  double demo_speed = 0;
  std::string demo_fault;
  bool demo_plugged = false;
  std::string record;         // --record FILE: every HID call of the run, as JSON lines
  std::string products_file;  // --products: read in place of Config/products.json
  bool help = false;
  std::string error;
};

// --scale: the window, the fonts and every picture grow with its square, so a large factor
// would take gigabytes (100 took 18.8 GB). An 8K screen's own scale is 5.
inline constexpr double kMinScale = 0.25;
inline constexpr double kMaxScale = 8;
inline constexpr const char* kScaleRange = "0.25 to 8";

// The demo's speed factor, as the command line takes it.
inline constexpr double kMinDemoSpeed = 0.1;
inline constexpr double kMaxDemoSpeed = 1000;
inline constexpr const char* kDemoSpeedRange = "0.1 to 1000";

// The number `text` is, when it is one whole number from `min` to `max`; 0 otherwise.
double number_option(const std::string& text, double min, double max);
// The factor `text` gives, or 0 when it is not a number within the range.
inline double scale_option(const std::string& text) { return number_option(text, kMinScale, kMaxScale); }

program_options parse_options(int argc, char** argv);

// The whole program: returns the process exit code.
// The program for parsed options: returns the exit code, with a message in error on failure.
// on_screen_shown, when given, is told every screen change of the main dialog.
// demo starts what --demo runs against; without it --demo is refused.
int run_program(int argc, char** argv, const program_options& options, std::function<void(screen_name)> on_screen_shown,
                std::string& error, demo_starter demo = nullptr);

}  // namespace zr::ui
