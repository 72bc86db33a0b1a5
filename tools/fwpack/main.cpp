// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>

#include "fwpack.hpp"
#include "platform/arguments.hpp"
#include "platform/platform_services.hpp"
#include "platform/terminal.hpp"

int main(int argc, char** argv) {
  const zr::console_session console;
  zr::install_platform_services();
  zr::utf8_arguments arguments(argc, argv);
  return zr::fwpack::run_command_line(arguments.argc(), arguments.argv(), std::cout, std::cerr);
}
