// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue/catalogue.hpp"
#include "emulator/demo/demo.hpp"
#include "ui/app.hpp"
#include "ui/demo_session.hpp"
#include "zr/build_config.hpp"

namespace {
const char* kUsage =
    "Usage: zr-updater [--products FILE] [--demo[=PRODUCT] [--demo-speed N] [--demo-fault NAME|help] "
    "[--demo-plugged]] [--record FILE]\n"
    "   or: zr-updater --screenshots DIR [--scale S]\n"
    "   or: zr-updater --version\n";

// --help: the usage and what each option does (the manual page is made from it).
const char* kHelpDetails =
    "\n"
    "The ZR Series Updater Software: connect a ZR series headset by USB and press Start.\n"
    "\n"
    "Options:\n"
    "  --products FILE    read FILE in place of Config/products.json beside the program\n"
    "  --demo[=PRODUCT]   run against an emulated headset of a built-in product (default ZR1)\n"
    "                     or of a product of the products file, and a loopback firmware server\n"
    "  --demo-speed N     run the demo's time N times faster (0.1 to 1000)\n"
    "  --demo-fault NAME  inject one fault into the demo ('help' lists them)\n"
    "  --demo-plugged     the demo's headset is attached from the start\n"
    "  --record FILE      write every HID call of the run to FILE as JSON lines\n"
    "                     (zr-updater-cli replay plays it back)\n"
    "  --screenshots DIR  write a picture of every screen and popup to DIR, then end\n"
    "  --scale S          the scale of those pictures, 0.25 to 8 (default 1)\n"
    "  --version          print the version\n"
    "  -h, --help         print this help\n";

// The demo options that make sense only with --demo, and a demo product in any case; the
// same rules as the command line's. Empty when the options are fine.
std::string demo_option_error(zr::ui::program_options& o) {
  if (!o.demo) {
    // --demo-fault help only lists the faults, which touches no headset.
    if ((!o.demo_fault.empty() && o.demo_fault != "help") || o.demo_speed != 0 || o.demo_plugged)
      return "--demo-fault, --demo-speed and --demo-plugged work only together with --demo";
    return {};
  }
  if (o.demo_speed != 0 && (o.demo_speed < 0.1 || o.demo_speed > 1000))
    return "--demo-speed expects a speed factor from 0.1 to 1000";
  if (o.demo_product.empty()) return {};
  if (std::string p = zr::demo::find_demo_product(o.demo_product); !p.empty()) {
    o.demo_product = p;
    return {};
  }
  std::string names;
  for (const std::string& p : zr::demo::demo_product_names()) names += (names.empty() ? "" : ", ") + p;
  return "unknown demo product '" + o.demo_product + "'; the demo products are " + names;
}
}  // namespace

int main(int argc, char** argv) {
  // Answered before anything needs a display.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("zr-updater %s\n", zr::build::kProjectVersion);
      return 0;
    }
  zr::ui::program_options o = zr::ui::parse_options(argc, argv);
  if (o.help) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelpDetails, stdout);
    return 0;
  }
  // Before the demo product is looked up in it, and before the controller's first load.
  if (o.error.empty() && !o.products_file.empty()) zr::load_products_file_at(o.products_file, o.error);
  if (o.error.empty()) o.error = demo_option_error(o);
  if (!o.error.empty()) {
    std::fprintf(stderr, "zr-updater: %s\n%s", o.error.c_str(), kUsage);
    return 2;
  }
  if (o.demo_fault == "help") {
    for (const auto& f : zr::demo::fault_catalogue()) std::printf("%-24s %s\n", f.name, f.description);
    return 0;
  }
  // ZR_UPDATER_TRACE_SCREENS=1 prints each screen change, for scripted runs of the program.
  std::function<void(zr::ui::screen_name)> trace;
  if (const char* v = std::getenv("ZR_UPDATER_TRACE_SCREENS"); v && *v && *v != '0')
    trace = [](zr::ui::screen_name s) {
      std::fprintf(stderr, "screen %d\n", zr::ui::trace_number(s)), std::fflush(stderr);
    };
  std::string error;
  int code = zr::ui::run_program(argc, argv, o, trace, error, zr::ui::start_demo_session);
  if (!error.empty()) std::fprintf(stderr, "zr-updater: %s\n", error.c_str());
  return code;
}
