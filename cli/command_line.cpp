/*
 * Looks at the first argument alone and returns an exit status when it is a version request or an
 * unknown command, or nothing when the command line should go on to be parsed.
 */
#include <cstdio>
#include <string>

#include "cli/commands.hpp"
#include "zr/build_config.hpp"

namespace zr::cli {

std::optional<int> handle_version_or_unknown_command(CLI::App& app, int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string first = argv[1];
  if (first == "--version") {
    std::printf("zr-updater-cli %s\n", build::kProjectVersion);
    return kExitOk;
  }
  if (first.empty() || first.front() == '-') return std::nullopt;
  std::string names;
  // The filter accepts everything because without one CLI11 lists only the subcommands already
  // parsed.
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (sub->get_name() == first) return std::nullopt;
    names += (names.empty() ? "" : ", ") + sub->get_name();
  }
  std::fprintf(stderr, "zr-updater-cli: unknown command '%s'; the commands are %s (--help describes them)\n",
               first.c_str(), names.c_str());
  return kExitUsage;
}

}  // namespace zr::cli
