// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of zr-fwpack, apart from main() so that the tests run it as the program does.
#include <cstring>
#include <ostream>
#include <string>

#include "fwpack.hpp"
#include "zr/build_config.hpp"

namespace zr::fwpack {

namespace {

const char* const kUsage =
    "Usage: zr-fwpack build MANIFEST.json -o OUT\n"
    "   or: zr-fwpack inspect FILE [--json]\n"
    "   or: zr-fwpack --help | --version\n";

const char* const kHelp =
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

}  // namespace

int run_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  const auto usage_error = [&](const std::string& what) {
    err << "zr-fwpack: " << what << '\n' << kUsage << "Try 'zr-fwpack --help' for more information.\n";
    return kExitUsage;
  };
  if (argc < 2) return usage_error("a command is required");
  const std::string command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") {
    out << kUsage << '\n' << kHelp;
    return kExitOk;
  }
  if (command == "--version") {
    out << "zr-fwpack " << build::kProjectVersion << '\n';
    return kExitOk;
  }

  std::string input, output;
  bool output_given = false;
  bool json = false;
  // A second output would silently win over the first.
  const auto set_output = [&](const std::string& value) {
    if (output_given) return false;
    output = value;
    output_given = true;
    return true;
  };
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      out << kUsage << '\n' << kHelp;
      return kExitOk;
    } else if (command == "build" && (a == "-o" || a == "--output")) {
      if (++i == argc) return usage_error("option " + a + " needs a file");
      if (!set_output(argv[i]))
        return usage_error("the output is given twice ('" + output + "' and '" + argv[i] + "'); give -o once");
    } else if (command == "build" && a.rfind("--output=", 0) == 0) {
      const std::string value = a.substr(std::strlen("--output="));
      if (!set_output(value))
        return usage_error("the output is given twice ('" + output + "' and '" + value + "'); give -o once");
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
    return run_build(input, output, out, err);
  }
  if (command == "inspect") {
    if (input.empty()) return usage_error("inspect needs a file");
    return run_inspect(input, json, out, err);
  }
  return usage_error("unknown command '" + command + "'");
}

}  // namespace zr::fwpack
