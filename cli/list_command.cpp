// `list`: the vendor's HID interfaces as the device link sees them, one line each.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/terminal_output.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "emulator/bus.hpp"
#include "emulator/device.hpp"
#include "platform/hid_backend.hpp"
#include "platform/platform_services.hpp"

namespace zr::cli {

namespace {

struct list_options {
  bool demo = false;
  bool json = false;
};

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", v);
  return buf;
}

// One event per interface, then the result object, as the device commands' --json.
int print_interfaces_json(const std::vector<hid_interface_info>& found) {
  terminal_output out(output_mode::json);
  for (const hid_interface_info& i : found)
    out.json_event(json_object()
                       .add("event", "interface")
                       .add("product_id", "0x" + hex4(i.product_id))
                       .add("usage_page", hex4(i.usage_page))
                       .add("usage", hex4(i.usage))
                       .add("companion", is_companion_product(i.product_id))
                       .add("path", i.path));
  if (found.empty()) {
    out.result(kErrDeviceNotFound, "no HID interface of vendor 0x" + hex4(kVendorId) + " found",
               json_object().add("outcome", "none").add("count", 0));
    return kExitFailure;
  }
  out.result(kOk, std::to_string(found.size()) + (found.size() == 1 ? " interface" : " interfaces"),
             json_object().add("outcome", "listed").add("count", static_cast<std::int64_t>(found.size())));
  return kExitOk;
}

int print_interfaces(bool json) {
  const std::vector<hid_interface_info> found = current_hid().enumerate(kVendorId, 0);
  if (json) return print_interfaces_json(found);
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
int list_demo_bus(bool json) {
  emu::emulated_bus bus;
  bus.plug(std::make_shared<emu::emulated_device>(
      kVendorId, 0x5410, "", std::vector<emu::collection>{{kVendorUsagePage, kVendorUsage}, {0x000C, 0x0001}}));
  bus.plug(std::make_shared<emu::emulated_device>(kVendorId, 0x3220, ""));
  scoped_hid_backend guard(bus);
  return print_interfaces(json);
}

}  // namespace

void register_list_command(CLI::App& app, int& exit_code) {
  auto options = std::make_shared<list_options>();
  CLI::App* cmd = app.add_subcommand("list", "List the headsets' HID interfaces (exit 1 when there is none)");
  cmd->add_flag("--demo", options->demo, "list an emulated bus (a ZR1 and a companion module) instead");
  cmd->add_flag("--json", options->json, "JSON lines: one object per interface, then the result");
  cmd->footer(
      "Each line is one HID top-level collection of the maker's vendor ID. The updater talks to "
      "the collection with usage ff00:0001; companion modules are found by the update itself.");
  cmd->callback([options, &exit_code] {
    if (options->demo) {
      exit_code = list_demo_bus(options->json);
      return;
    }
    install_platform_services();
    exit_code = print_interfaces(options->json);
  });
}

}  // namespace zr::cli
