// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>

#include "fwpack.hpp"
#include "platform/platform_services.hpp"

int main(int argc, char** argv) {
  zr::install_platform_services();
  return zr::fwpack::run_command_line(argc, argv, std::cout, std::cerr);
}
