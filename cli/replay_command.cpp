// SPDX-License-Identifier: GPL-3.0-or-later
// replay: a record of a run's HID traffic played against this program's update procedures.
#include <algorithm>
#include <memory>
#include <string>

#include "app/record_replay.hpp"
#include "cli/commands.hpp"
#include "cli/terminal_output.hpp"
#include "emulator/demo/demo.hpp"
#include "platform/log.hpp"
#include "platform/platform_services.hpp"

namespace zr::cli {

namespace {

// A demo record's image sizes are taken from the record: bounded, so that a damaged header
// cannot ask for a huge container.
constexpr std::size_t kDemoImageLimit = 64u << 20;

// Builds the container for the record of a demo run by starting the demo environment for the
// record's product. run_replay hands this function to the replay as a callback. On failure it
// returns nullopt and leaves the reason in `error`.
std::optional<std::vector<std::uint8_t>> demo_container(const hid_record_header& h, std::string& error) {
  demo::demo_config config;
  config.product = h.product;
  config.speed = 0;
  config.install_hid = false;
  // A size of 0 in the header keeps the demo's own default. The limit below is checked after this
  // step, so it covers whichever value is in force: 64 << 20 is 67108864 bytes, applied to each
  // image separately.
  if (h.demo_firmware_bytes) config.firmware_bytes = h.demo_firmware_bytes;
  if (h.demo_prompt_bytes) config.prompt_bytes = h.demo_prompt_bytes;
  if (config.firmware_bytes > kDemoImageLimit || config.prompt_bytes > kDemoImageLimit) {
    error = "the record's demo images are larger than the demo makes them";
    return std::nullopt;
  }
  demo::demo_environment env;
  if (!env.start(config, error)) {
    error = "the demo's container for the record cannot be made: " + error;
    return std::nullopt;
  }
  // The bytes are held in a vector of their own before the environment is stopped, so the result
  // does not depend on it.
  std::vector<std::uint8_t> bytes = env.container();
  env.stop();
  return bytes;
}

struct replay_options {
  std::string record;
  std::string firmware;
  bool json = false;
  bool verbose = false;
};

const char* verdict_id(replay_verdict v) {
  switch (v) {
    case replay_verdict::matched: return "matched";
    case replay_verdict::departed: return "departed";
    case replay_verdict::unusable: return "unusable";
  }
  // Reached only for a value outside the three enumerators; it is reported as unusable rather than
  // as a match.
  return "unusable";
}

int run_replay(const replay_options& o) {
  install_platform_services();
  // The procedure's own lines say nothing a replay needs unless asked for.
  capture_log_sink quiet;
  // With --json standard output holds the verdict alone.
  stderr_log_sink to_stderr;
  std::unique_ptr<scoped_log_sink> guard;
  // Without --verbose the log lines go to the capturing sink, and with --verbose and --json to
  // standard error. With --verbose alone no guard is made and logging stays as it was. Both sinks
  // are declared before the guard, so they outlive it on every way out, exceptions included.
  if (!o.verbose)
    guard = std::make_unique<scoped_log_sink>(quiet);
  else if (o.json)
    guard = std::make_unique<scoped_log_sink>(to_stderr);
  replay_request q;
  q.record_path = o.record;
  q.firmware_path = o.firmware;
  q.demo_container = demo_container;
  const replay_report r = replay_record(q);
  // Ends the redirection as soon as the replay is done, before the verdict is printed.
  guard.reset();
  // Both output forms return this status: 0 for matched, 1 for departed, 3 for unusable.
  const int status = r.verdict == replay_verdict::matched    ? kExitOk
                     : r.verdict == replay_verdict::departed ? kExitFailure
                                                             : kExitUnusableRecord;
  if (o.json) {
    json_object j;
    j.add("outcome", verdict_id(r.verdict)).add("message", r.message);
    // A line number is given only when the record could be played; the "result" field is present
    // either way.
    if (r.verdict != replay_verdict::unusable)
      j.add("line", static_cast<std::uint64_t>(r.line)).add("result", r.result);
    else
      j.add("result", kExitUnusableRecord);  // no procedure ran: the exit status
    if (r.verdict == replay_verdict::departed) j.add("expected", r.expected).add("came", r.came);
    std::string warnings = "[";
    // Builds the array by hand: two warnings a and b give ["a","b"], and none gives []. It is
    // added raw because it is already JSON, and quoting it again would turn it into a string.
    for (std::size_t i = 0; i < r.warnings.size(); ++i) warnings += (i ? "," : "") + json_quote(r.warnings[i]);
    j.add_raw("warnings", warnings + "]");
    std::printf("%s\n", j.str().c_str());
    return status;
  }
  for (const std::string& w : r.warnings) std::printf("Warning: %s\n", w.c_str());
  switch (r.verdict) {
    case replay_verdict::matched: std::printf("Matched: %s\n", r.message.c_str()); break;
    case replay_verdict::departed:
      std::printf("Departs at line %zu of %s\n  expected: %s\n  came:     %s\n", r.line, o.record.c_str(),
                  r.expected.c_str(), r.came.c_str());
      break;
    case replay_verdict::unusable: std::printf("Cannot replay %s: %s\n", o.record.c_str(), r.message.c_str()); break;
  }
  return status;
}

}  // namespace

void register_replay_command(CLI::App& app, int& exit_code) {
  auto o = std::make_shared<replay_options>();
  CLI::App* cmd = app.add_subcommand("replay", "Play a record of HID traffic (--record) against the update procedures");
  cmd->add_option("FILE", o->record, "the record")->required();
  cmd->add_option("--firmware", o->firmware, "the container to update with instead of the one the record names")
      ->type_name("CONTAINER");
  cmd->add_flag("--json", o->json, "the verdict as one JSON object");
  cmd->add_flag("--verbose", o->verbose, "show the procedure's diagnostic lines");
  cmd->footer(
      "Exit status: 0 the update's traffic matched the record to its end, 1 it departs from the record (the line, "
      "what was expected and what came are shown), 2 usage error, 3 the record or the container cannot be used.");
  // Holds its own shared pointer, because the options are filled in and read after this function
  // has returned.
  cmd->callback([o, &exit_code] { exit_code = run_replay(*o); });
}

}  // namespace zr::cli
