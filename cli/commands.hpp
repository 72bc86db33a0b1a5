#pragma once
// Each group of subcommands registers itself on the application; main() only dispatches.
#include <CLI/CLI.hpp>
#include <string>

namespace zr::cli {

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUpdateAvailable = 10;

void register_list_command(CLI::App& app, int& exit_code);
void register_update_commands(CLI::App& app, int& exit_code);
void register_self_update_command(CLI::App& app, int& exit_code);

// The demo options every device command takes: --demo[=PRODUCT], --demo-speed N,
// --demo-fault NAME (--demo-fault help lists the faults).
struct demo_options {
  CLI::Option* flag = nullptr;
  std::string product;  // empty: ZR1
  double speed = 1.0;
  std::string fault;
  bool active() const { return flag != nullptr && flag->count() > 0; }
};
void add_demo_options(CLI::App* command, demo_options& options);
// Prints the fault list when --demo-fault help was given; true when it did.
bool handle_demo_fault_help(const demo_options& options);
// A demo fault or speed given without --demo would otherwise act on a real headset: told on
// standard error; true when it was (a usage error).
bool reject_demo_options_without_demo(const demo_options& options);
// A number above 0 (--timeout, --demo-speed), with a message a person can read.
const CLI::Validator& above_zero();

}  // namespace zr::cli
