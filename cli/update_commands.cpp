#include "cli/commands.hpp"

namespace zr::cli {
void register_update_commands(CLI::App&, int&) {}
}  // namespace zr::cli
