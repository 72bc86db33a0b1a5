// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Each group of subcommands registers itself on the application; main() only dispatches.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace zr {
class instance_lock;
}

namespace zr::cli {

class terminal_output;

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUpdateAvailable = 10;
inline constexpr int kExitUnusableRecord = 3;  // replay: the record or its container cannot be used

void register_list_command(CLI::App& app, int& exit_code);
void register_update_commands(CLI::App& app, int& exit_code);
void register_self_update_command(CLI::App& app, int& exit_code);
void register_history_command(CLI::App& app, int& exit_code);
void register_replay_command(CLI::App& app, int& exit_code);

// The options every device command takes: --products FILE (loaded while the options are
// parsed), --demo[=PRODUCT], --demo-speed N, --demo-fault NAME (--demo-fault help lists the
// faults).
struct demo_options {
  CLI::Option* flag = nullptr;
  std::string products_file;  // empty: Config/products.json beside the program
  std::string product;        // empty: ZR1
  double speed = 1.0;
  std::string fault;
  bool active() const { return flag != nullptr && flag->count() > 0; }
};
void add_demo_options(CLI::App* command, demo_options& options);
// The detection limit of --timeout on the process clock: under --demo, at least a floor of real
// time however fast the demo's clock runs (demo::detection_limit_ms).
std::int64_t detection_limit_ms(double timeout_s, const demo_options& options);
// Prints the fault list when --demo-fault help was given; true when it did.
bool handle_demo_fault_help(const demo_options& options);
// A demo fault or speed given without --demo would otherwise act on a real headset: a usage
// error (thrown as CLI::ValidationError, so it ends as every parse error does).
void reject_demo_options_without_demo(const demo_options& options);
// The ranges of the numeric options: a day of waiting is more than any headset needs, and a
// faster demo clock would cut the emulated waits below the real time of an exchange.
inline constexpr double kMinTimeoutSeconds = 0.1;
inline constexpr double kMaxTimeoutSeconds = 86400;
inline constexpr double kMinDemoSpeed = 0.1;
inline constexpr double kMaxDemoSpeed = 1000;

// The whole text as a finite number from min to max, or nothing.
std::optional<double> parse_number_in_range(const std::string& text, double min, double max);
// Refuses anything else as a usage error: "--timeout expects a number of seconds from 0.1 to
// 86400, not '1e16'".
CLI::Validator number_in_range(const std::string& option, const std::string& what, double min, double max);

// --product ID: "0x5410" or "5410" (hex), the headset to work on when several are plugged in.
void add_product_option(CLI::App* command, std::uint16_t& product);
std::optional<std::uint16_t> parse_product_id(const std::string& text);

// The demo product of that name in any case, spelled as the demo spells it.
std::optional<std::string> demo_product_named(const std::string& name);
std::string demo_product_list();  // "ZR1, ZR2, ..."

// "--version" prints the version; a first word that is none of app's commands or options is
// named as such, with the list. The exit status when either applies, else nothing.
std::optional<int> handle_version_or_unknown_command(CLI::App& app, int argc, char** argv);
std::string version_text();  // "zr-updater-cli 1.2.3"
// --json among the arguments (before a "--"): a usage error then also ends with the result object.
bool json_requested(int argc, char** argv);
// A usage error's sentence on standard error and, with --json, the final object on standard
// output ("outcome":"usage_error", "result":2).
void report_usage_error(const std::string& message, bool json);
void write_usage_result(const std::string& message);  // the object alone

// One updater works on a headset at a time, so that two never interleave their commands: a
// command that talks to a headset takes the lock before it looks for one and holds it until it
// ends. False, with the final line written, while another updater holds it; a lock that cannot
// be used at all is a warning. The demo's headset is its own: no lock.
bool take_headset_lock(terminal_output& out, instance_lock& lock, bool demo);

}  // namespace zr::cli
