#include <cstring>
#include <iostream>
#include <string>

#include "fwpack.hpp"
#include "platform/platform_services.hpp"
#include "zr/build_config.hpp"

namespace {

const char* kUsage =
    "Usage: zr-fwpack build MANIFEST.json -o OUT\n"
    "   or: zr-fwpack inspect FILE [--json]\n"
    "   or: zr-fwpack --help | --version\n";

const char* kHelp =
    "Build and inspect ZR series firmware containers.\n"
    "\n"
    "Commands:\n"
    "  build MANIFEST.json -o OUT  write the container the manifest describes to OUT;\n"
    "                              block files are relative to the manifest\n"
    "  inspect FILE [--json]       print the header, every block with its MD5 check and\n"
    "                              the extended records\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT  the container to write (build)\n"
    "  --json            machine-readable output (inspect)\n"
    "  -h, --help        show this help\n"
    "  --version         show the version\n"
    "\n"
    "Manifest (JSON):\n"
    "  {\n"
    "    \"product_id\": \"0x5A21\",      USB product ID, a number or hex text\n"
    "    \"magic\": true,               false writes a file version 1 container\n"
    "    \"extended_table\": false,     write extended records even without \"extended\"\n"
    "    \"blocks\": [                  in the order the headset family expects\n"
    "      { \"file\": \"bt.bin\",\n"
    "        \"extended\": { \"type\": 0, \"version_check\": true,\n"
    "                      \"version\": [1, 2, 0, 0, 33], \"file_name\": \"\" } }\n"
    "    ]\n"
    "  }\n"
    "  Only \"product_id\" and \"blocks\" are required. \"version\" is major, minor, kind,\n"
    "  third, build; \"file_name\" holds at most 143 bytes. A record may give\n"
    "  \"vp_version\": \"a.b.c\" instead of \"version\" (not both): the voice-prompt\n"
    "  version that voice-prompt-comparing headsets compare, written as build a,\n"
    "  major b, minor c, each 0 to 255. Any block with \"extended\" makes every block\n"
    "  get an extended record. Numbers must fit their container fields:\n"
    "  product_id 0 to 0x7FFFFFFF, \"type\" and the version parts signed 32-bit. A key\n"
    "  appears once per object. Every input is a regular file, the blocks together hold\n"
    "  at most 256 MiB, and OUT, when it exists, is a regular file (a link is written\n"
    "  through) other than the inputs.\n"
    "\n"
    "Exit status: 0 success (inspect: an intact container), 1 an invalid container or a\n"
    "failed build, 2 a usage error.\n";

int usage_error(const std::string& what) {
  std::cerr << "zr-fwpack: " << what << '\n' << kUsage << "Try 'zr-fwpack --help' for more information.\n";
  return zr::fwpack::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  zr::install_platform_services();
  if (argc < 2) return usage_error("a command is required");
  const std::string command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") {
    std::cout << kUsage << '\n' << kHelp;
    return zr::fwpack::kExitOk;
  }
  if (command == "--version") {
    std::cout << "zr-fwpack " << zr::build::kProjectVersion << '\n';
    return zr::fwpack::kExitOk;
  }

  std::string input, output;
  bool json = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::cout << kUsage << '\n' << kHelp;
      return zr::fwpack::kExitOk;
    } else if (command == "build" && (a == "-o" || a == "--output")) {
      if (++i == argc) return usage_error("option " + a + " needs a file");
      output = argv[i];
    } else if (command == "build" && a.rfind("--output=", 0) == 0) {
      output = a.substr(std::strlen("--output="));
    } else if (command == "inspect" && a == "--json") {
      json = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option '" + a + "'");
    } else if (input.empty()) {
      input = a;
    } else {
      return usage_error("unexpected argument '" + a + "'");
    }
  }

  if (command == "build") {
    if (input.empty()) return usage_error("build needs a manifest");
    if (output.empty()) return usage_error("build needs -o OUT");
    return zr::fwpack::run_build(input, output, std::cout, std::cerr);
  }
  if (command == "inspect") {
    if (input.empty()) return usage_error("inspect needs a file");
    return zr::fwpack::run_inspect(input, json, std::cout, std::cerr);
  }
  return usage_error("unknown command '" + command + "'");
}
