// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>
#include <cstdio>
#include <string>

#include "catalogue/catalogue.hpp"
#include "cli/commands.hpp"
#include "emulator/demo/demo.hpp"

namespace zr::cli {

namespace {

// Defines the demo, product and timeout options and the checks on their values. Most of the work
// happens inside CLI11 callbacks during parsing: they load the products file, normalise the demo
// product's name and refuse bad values by throwing CLI11 errors. Rules that span several options
// cannot be settled there, so separate functions apply them to the filled demo_options afterwards.
// Numbers in range messages are printed with %g, so 0.1 and 86400 appear without trailing zeros.
std::string shown_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

std::optional<double> parse_number_in_range(const std::string& text, double min, double max) {
  try {
    std::size_t used = 0;
    double v = std::stod(text, &used);
    // stod stops at the first character it cannot use, so "10s" is refused because used is 2 and
    // the size 3. It also accepts "inf" and "nan", which isfinite rules out; text with no number,
    // or one too large for a double, throws and ends as nothing.
    if (used == text.size() && std::isfinite(v) && v >= min && v <= max) return v;
  } catch (...) {
  }
  return std::nullopt;
}

CLI::Validator number_in_range(const std::string& option, const std::string& what, double min, double max) {
  // The lambda copies the names and limits, because the validator is kept and run long after this
  // call has returned. To CLI11 an empty string means the value is accepted.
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
  std::string p = demo::find_demo_product(name);
  if (p.empty()) return std::nullopt;
  return p;
}

std::string demo_product_list() {
  std::string names;
  for (const std::string& p : demo::demo_product_names()) names += (names.empty() ? "" : ", ") + p;
  return names;
}

// The options write straight into o and the callbacks run at parse time, so o must outlive the
// parse.
void add_demo_options(CLI::App* command, demo_options& o) {
  // Added before --demo: options are processed in the order they were added, so the file is
  // loaded before --demo looks a product up in it.
  command
      ->add_option("--products", o.products_file,
                   "read this products file instead of Config/products.json beside the program")
      ->check(CLI::Validator(
          [](std::string& text) {
            std::string error;
            // Loading is a side effect of the check: a file that does not load ends the parse with
            // the loader's own message.
            if (!load_products_file_at(text, error)) throw CLI::ValidationError(error);
            return std::string();
          },
          "FILE"));
  // Kept so that active() can tell whether --demo was given. The value is optional, so a bare
  // --demo leaves product empty and still counts as active.
  o.flag = command
               ->add_option("--demo", o.product,
                            "work on an emulated headset of this product (default ZR1, any case: a built-in "
                            "product, or one of the products file whose family the demo emulates) and a loopback "
                            "firmware server")
               ->expected(0, 1)
               ->transform(CLI::Validator(
                   [](std::string& text) {
                     if (auto p = demo_product_named(text)) {
                       // transform, unlike check, stores the changed text, so o.product gets the
                       // demo's own spelling whatever case was typed.
                       text = *p;
                       return std::string();
                     }
                     throw CLI::ConversionError("--demo: unknown demo product '" + text + "'; the demo products are " +
                                                demo_product_list());
                   },
                   "PRODUCT"));
  command->add_option("--demo-speed", o.speed, "run the emulated time N times faster (default 1)")
      ->check(number_in_range("--demo-speed", "a speed factor", kMinDemoSpeed, kMaxDemoSpeed));
  command->add_option("--demo-fault", o.fault, "inject one fault into the demo ('help' lists them)")
      ->check(CLI::Validator(
          [](std::string& text) {
            // "help" passes although it need not name a fault; handle_demo_fault_help deals with
            // it after the parse.
            if (text == "help" || demo::find_fault(text)) return std::string();
            throw CLI::ConversionError("--demo-fault: unknown fault '" + text + "'; --demo-fault help lists them");
          },
          "NAME"));
}

std::optional<std::uint16_t> parse_product_id(const std::string& text) {
  std::string digits = text;
  // Needs more than two characters, so a bare "0x" keeps its prefix and is refused at the 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
  // At most four hex digits, so the value cannot exceed 0xFFFF and the final cast loses nothing.
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  unsigned v = 0;
  for (char c : digits) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    // "5410" builds up as 5, 84, 1345, 21520, which is 0x5410.
    v = v * 16 + static_cast<unsigned>(d);
  }
  // Zero is refused even when well formed, as in "0000".
  if (v == 0) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

// product is captured by reference: it must outlive the parse, and it keeps the caller's value
// when the option is not given.
void add_product_option(CLI::App* command, std::uint16_t& product) {
  command
      ->add_option_function<std::string>(
          "--product",
          [&product](const std::string& text) {
            auto id = parse_product_id(text);
            if (!id)
              throw CLI::ConversionError(
                  "--product expects a product ID in hex such as 0x5410 (as `list` shows it), not '" + text + "'");
            product = *id;
          },
          "work on the headset of this product ID when several are connected")
      ->type_name("ID");
}

std::int64_t detection_limit_ms(double timeout_s, const demo_options& options) {
  // Whole milliseconds, with any fraction dropped: the largest timeout, 86400 s, becomes
  // 86,400,000.
  const auto limit = static_cast<std::int64_t>(timeout_s * 1000.0);
  return options.active() ? demo::detection_limit_ms(limit, options.speed) : limit;
}

bool handle_demo_fault_help(const demo_options& o) {
  if (o.fault != "help") return false;
  for (const auto& f : demo::fault_catalogue()) std::printf("%-24s %s\n", f.name, f.description);
  return true;
}

void reject_demo_options_without_demo(const demo_options& o) {
  // The speed is compared with its default, so --demo-speed 1 without --demo passes. A fault of
  // "help" is not exempt, so handle_demo_fault_help has to be called first for the list to be
  // printed without --demo.
  if (o.active() || (o.fault.empty() && o.speed == 1.0)) return;
  throw CLI::ValidationError("--demo-fault and --demo-speed work only together with --demo");
}

}  // namespace zr::cli
