#include <cmath>
#include <cstdio>
#include <string>

#include "cli/commands.hpp"
#include "emulator/demo/demo.hpp"

namespace zr::cli {

namespace {

std::string shown_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<double> parse_number_in_range(const std::string& text, double min, double max) {
  try {
    std::size_t used = 0;
    double v = std::stod(text, &used);
    if (used == text.size() && std::isfinite(v) && v >= min && v <= max) return v;
  } catch (...) {
  }
  return std::nullopt;
}

CLI::Validator number_in_range(const std::string& option, const std::string& what, double min, double max) {
  return CLI::Validator(
      [=](std::string& text) {
        if (parse_number_in_range(text, min, max)) return std::string();
        // CLI11 puts the option's name and a colon before a validator's text; a parse error
        // of its own reads as one sentence instead.
        throw CLI::ConversionError(option + " expects " + what + " from " + shown_number(min) + " to " +
                                   shown_number(max) + ", not '" + text + "'");
      },
      shown_number(min) + " to " + shown_number(max));
}

std::optional<std::string> demo_product_named(const std::string& name) {
  for (const std::string& p : demo::demo_products())
    if (same_ignoring_case(p, name)) return p;
  return std::nullopt;
}

std::string demo_product_list() {
  std::string names;
  for (const std::string& p : demo::demo_products()) names += (names.empty() ? "" : ", ") + p;
  return names;
}

void add_demo_options(CLI::App* command, demo_options& o) {
  o.flag = command
               ->add_option("--demo", o.product,
                            "work on an emulated headset of this built-in product (default ZR1, any case) and "
                            "a loopback firmware server")
               ->expected(0, 1)
               ->transform(CLI::Validator(
                   [](std::string& text) {
                     if (auto p = demo_product_named(text)) {
                       text = *p;
                       return std::string();
                     }
                     throw CLI::ConversionError("--demo: unknown demo product '" + text + "'; the demo products are " +
                                                demo_product_list());
                   },
                   "PRODUCT"));
  command->add_option("--demo-speed", o.speed, "run the emulated time N times faster (default 1)")
      ->check(number_in_range("--demo-speed", "a speed factor", kMinDemoSpeed, kMaxDemoSpeed));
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
