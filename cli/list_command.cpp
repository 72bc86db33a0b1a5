// `list`: the vendor's HID interfaces as the device link sees them, one line each.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "device/link.hpp"
#include "emulator/bus.hpp"
#include "emulator/device.hpp"
#include "platform/hid_backend.hpp"
#include "platform/platform_services.hpp"

namespace zr::cli {

namespace {

struct list_options {
  bool demo = false;
};

int print_interfaces() {
  const std::vector<hid_interface_info> found = current_hid().enumerate(kVendorId, 0);
  if (found.empty()) {
    std::fprintf(stderr, "zr-updater-cli: no HID interface of vendor 0x%04x found\n", kVendorId);
    return kExitFailure;
  }
  std::printf("%-8s %-10s %-9s %s\n", "PRODUCT", "USAGE", "COMPANION", "PATH");
  for (const hid_interface_info& i : found) {
    char usage[16];
    std::snprintf(usage, sizeof usage, "%04x:%04x", i.usage_page, i.usage);
    std::printf("0x%04x   %-10s %-9s %s\n", i.product_id, usage, is_companion_product(i.product_id) ? "yes" : "no",
                i.path.c_str());
  }
  return kExitOk;
}

// A ZR1 with its vendor collection and a consumer-control collection, and a companion module.
int list_demo_bus() {
  emu::emulated_bus bus;
  bus.plug(std::make_shared<emu::emulated_device>(
      kVendorId, 0x5410, "", std::vector<emu::collection>{{kVendorUsagePage, kVendorUsage}, {0x000C, 0x0001}}));
  bus.plug(std::make_shared<emu::emulated_device>(kVendorId, 0x3220, ""));
  scoped_hid_backend guard(bus);
  return print_interfaces();
}

}  // namespace

void register_list_command(CLI::App& app, int& exit_code) {
  auto options = std::make_shared<list_options>();
  CLI::App* cmd = app.add_subcommand("list", "List the headsets' HID interfaces (exit 1 when there is none)");
  cmd->add_flag("--demo", options->demo, "list an emulated bus (a ZR1 and a companion module) instead");
  cmd->footer(
      "Each line is one HID top-level collection of the maker's vendor ID. The updater talks to "
      "the collection with usage ff00:0001; companion modules are found by the update itself.");
  cmd->callback([options, &exit_code] {
    if (options->demo) {
      exit_code = list_demo_bus();
      return;
    }
    install_platform_services();
    exit_code = print_interfaces();
  });
}

}  // namespace zr::cli
