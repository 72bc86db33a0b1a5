#pragma once
// Each group of subcommands registers itself on the application; main() only dispatches.
#include <CLI/CLI.hpp>

namespace zr::cli {

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUpdateAvailable = 10;

void register_list_command(CLI::App& app, int& exit_code);
void register_update_commands(CLI::App& app, int& exit_code);

}  // namespace zr::cli
