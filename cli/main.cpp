// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.hpp"
#include "cli/interrupt.hpp"

#include <cstdio>
#include <exception>

#include "platform/arguments.hpp"
#include "platform/terminal.hpp"

namespace {

// Sets up the command line and runs the chosen subcommand. Each registration stores a reference to
// exit_code, and the subcommand's callback sets it during app.parse, so the variable must exist
// before the registrations and is read only after parsing.
int run(int argc, char** argv) {
  // First, so that no interrupt ends the process before its final line.
  zr::cli::interrupt_watch interrupts;
  CLI::App app{"Firmware updater for ZR series headsets", "zr-updater-cli"};
  app.require_subcommand(1);
  // Answered before parsing (handle_version_or_unknown_command); registered so --help lists it.
  app.set_version_flag("--version", zr::cli::version_text(), "print the updater's version and exit");
  int exit_code = zr::cli::kExitOk;
  zr::cli::register_list_command(app, exit_code);
  zr::cli::register_update_commands(app, exit_code);
  zr::cli::register_history_command(app, exit_code);
  zr::cli::register_replay_command(app, exit_code);
  if (auto handled = zr::cli::handle_version_or_unknown_command(app, argc, argv)) return *handled;
  // The help and version exceptions derive from ParseError, so their handlers must come first;
  // otherwise asking for help would exit as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    if (zr::cli::json_requested(argc, argv)) zr::cli::write_usage_result(e.what());
    return zr::cli::kExitUsage;
  }
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // Lives outside the try block, so the console session still exists when the handlers print their
  // messages.
  const zr::console_session console;
  try {
    zr::utf8_arguments arguments(argc, argv);
    return run(arguments.argc(), arguments.argv());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zr-updater-cli: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "zr-updater-cli: an unexpected error ended the program\n");
  }
  return zr::cli::kExitFailure;
}
