#include "cli/commands.hpp"
#include "cli/interrupt.hpp"

int main(int argc, char** argv) {
  // First, so that no interrupt ends the process before its final line.
  zr::cli::interrupt_watch interrupts;
  CLI::App app{"Firmware updater for ZR series headsets", "zr-updater-cli"};
  app.require_subcommand(1);
  int exit_code = zr::cli::kExitOk;
  zr::cli::register_list_command(app, exit_code);
  zr::cli::register_update_commands(app, exit_code);
  if (auto handled = zr::cli::handle_version_or_unknown_command(app, argc, argv)) return *handled;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return zr::cli::kExitUsage;
  }
  return exit_code;
}
