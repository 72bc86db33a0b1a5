#include "cli/commands.hpp"

namespace zr::cli {
void register_list_command(CLI::App&, int&) {}
}  // namespace zr::cli
