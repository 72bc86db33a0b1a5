// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.hpp"
#include "cli/terminal_output.hpp"
#include "zr/build_config.hpp"

namespace zr::cli {

// Looks at the raw arguments, apart from CLI11's own parsing, so that a wrong first word gets a
// message listing the valid choices. An empty optional means the word is left to the normal parse;
// a value is the exit status to end with. Usage errors go to standard error as text and, when
// --json is among the arguments, also produce a final result object.
std::string version_text() { return std::string("zr-updater-cli ") + build::kProjectVersion; }

bool json_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--json") == 0) return true;
  }
  return false;
}

void write_usage_result(const std::string& message) {
  terminal_output out(output_mode::json);
  out.result(kExitUsage, message, json_object().add("outcome", "usage_error"));
}

void report_usage_error(const std::string& message, bool json) {
  std::fprintf(stderr, "%s\n", message.c_str());
  if (json) write_usage_result(message);
}

std::optional<int> handle_version_or_unknown_command(CLI::App& app, int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string first = argv[1];
  if (first == "--version") {
    std::printf("%s\n", version_text().c_str());
    return kExitOk;
  }
  if (!first.empty() && first.front() == '-') {
    // CLI11 would only say that a subcommand is required.
    const std::string name = first.substr(0, first.find('='));
    // The name is cut at '=', so "--foo=1" is looked up as "--foo"; without '=' the whole word is
    // used.
    if (first == "--" || app.get_option_no_throw(name) != nullptr) return std::nullopt;
    std::string options;
    // CLI11 keeps long names without their dashes, so they are put back here.
    for (const CLI::Option* o : app.get_options())
      for (const std::string& n : o->get_lnames()) options += (options.empty() ? "--" : ", --") + n;
    report_usage_error("zr-updater-cli: unknown option '" + first + "'; the options before a command are " + options +
                           " (--help describes them)",
                       json_requested(argc, argv));
    return kExitUsage;
  }
  std::string names;
  // The filter accepts every subcommand; without one CLI11 would return only those already parsed,
  // and none may have been yet.
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (sub->get_name() == first) return std::nullopt;
    names += (names.empty() ? "" : ", ") + sub->get_name();
  }
  report_usage_error(
      "zr-updater-cli: unknown command '" + first + "'; the commands are " + names + " (--help describes them)",
      json_requested(argc, argv));
  return kExitUsage;
}

}  // namespace zr::cli
