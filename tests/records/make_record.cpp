// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the records of the demo's updates that the records tests replay (scripts/records runs
// it): --list names the demo products that have one, the sample products file's among them, PRODUCT DIR
// writes that product's record into DIR.
#include <cstdio>
#include <string>

#include "catalogue/catalogue.hpp"
#include "emulator/demo/demo.hpp"
#include "platform/platform_services.hpp"
#include "records/demo_record.hpp"

int main(int argc, char** argv) {
  std::string products_error;
  if (!zr::load_products_file_at(ZR_DEMO_PRODUCTS_FILE, products_error)) {
    std::fprintf(stderr, "zr-make-record: %s\n", products_error.c_str());
    return 1;
  }
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const std::string& p : zr::records::recorded_products()) std::printf("%s\n", p.c_str());
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: zr-make-record --list | PRODUCT DIR\n");
    return 2;
  }
  zr::install_platform_services();
  std::string error;
  if (!zr::records::make_demo_record(argv[1], argv[2], error)) {
    std::fprintf(stderr, "zr-make-record: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
