#include <cstdio>
#include <cstdlib>

#include "emulator/demo/demo.hpp"
#include "ui/app.hpp"
#include "ui/demo_session.hpp"

namespace {
const char* kUsage =
    "usage: zr-updater [--demo[=PRODUCT] [--demo-speed N] [--demo-fault NAME|help] [--demo-plugged]]\n"
    "       zr-updater --screenshots DIR [--scale S]\n";
}

int main(int argc, char** argv) {
  zr::ui::program_options o = zr::ui::parse_options(argc, argv);
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!o.error.empty()) {
    std::fprintf(stderr, "zr-updater: %s\n%s", o.error.c_str(), kUsage);
    return 2;
  }
  if (o.demo_fault == "help") {
    for (const auto& f : zr::demo::fault_catalogue()) std::printf("%-24s %s\n", f.name, f.description);
    return 0;
  }
  // ZR_UPDATER_TRACE_SCREENS=1 prints each screen change, for scripted runs of the program.
  std::function<void(int)> trace;
  if (const char* v = std::getenv("ZR_UPDATER_TRACE_SCREENS"); v && *v && *v != '0')
    trace = [](int id) { std::fprintf(stderr, "screen %d\n", id), std::fflush(stderr); };
  std::string error;
  int code = zr::ui::run_program(argc, argv, o, trace, error, zr::ui::start_demo_session);
  if (!error.empty()) std::fprintf(stderr, "zr-updater: %s\n", error.c_str());
  return code;
}
