#include <cmath>
#include <cstdio>
#include <string>

#include "cli/commands.hpp"
#include "emulator/demo/demo.hpp"

namespace zr::cli {

const CLI::Validator& above_zero() {
  // CLI11's own positive-number check names the largest double in its message.
  static const CLI::Validator check(
      [](std::string& text) {
        try {
          std::size_t used = 0;
          double v = std::stod(text, &used);
          if (used == text.size() && std::isfinite(v) && v > 0) return std::string();
        } catch (...) {
        }
        return "'" + text + "' is not a number above 0";
      },
      "NUMBER>0");
  return check;
}

void add_demo_options(CLI::App* command, demo_options& o) {
  o.flag = command->add_option("--demo", o.product,
                               "work on an emulated headset of this built-in product (default ZR1) and a "
                               "loopback firmware server")
               ->expected(0, 1);
  command->add_option("--demo-speed", o.speed, "run the emulated time N times faster (default 1)")
      ->check(above_zero());
  command->add_option("--demo-fault", o.fault, "inject one fault into the demo ('help' lists them)");
}

bool handle_demo_fault_help(const demo_options& o) {
  if (o.fault != "help") return false;
  for (const auto& f : demo::fault_catalogue()) std::printf("%-24s %s\n", f.name, f.description);
  return true;
}

bool reject_demo_options_without_demo(const demo_options& o) {
  if (o.active() || (o.fault.empty() && o.speed == 1.0)) return false;
  std::fprintf(stderr, "--demo-fault and --demo-speed work only together with --demo\n");
  return true;
}

}  // namespace zr::cli
