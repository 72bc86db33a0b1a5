// SPDX-License-Identifier: GPL-3.0-or-later
// `list`: the vendor's HID interfaces as the device link sees them, one line each.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/attached.hpp"
#include "catalogue/identity.hpp"
#include "catalogue/registry.hpp"
#include "cli/commands.hpp"
#include "cli/terminal_output.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "emulator/bus.hpp"
#include "emulator/device.hpp"
#include "families/zr/model/zr_headset.hpp"
#include "families/zr_v2/model/zr_v2_headset.hpp"
#include "platform/hid_backend.hpp"
#include "platform/instance_lock.hpp"
#include "platform/platform_services.hpp"

namespace zr::cli {

namespace {

// Lists the vendor's HID interfaces and, on request, the name, model and firmware version of each
// attached headset. The callback either puts an emulated bus in place or installs the platform
// services, then runs the same listing code for both. With --identify the headset lock is taken
// first and the headsets are read before anything is listed. In JSON form the headset events
// precede the interface events, because the interface part ends with the result object; in plain
// form the headset table comes last.
struct list_options {
  bool demo = false;
  bool json = false;
  bool identify = false;
};

// Gives at least four lower-case digits without a prefix: 0x1 becomes "0001". Callers that want
// "0x" add it themselves.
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
                       .add("port", i.port)
                       .add("path", i.path));
  // Finding nothing still writes a result object, so a reader of the JSON lines gets a closing
  // record. That object carries the device-not-found code, while the process exits with
  // kExitFailure.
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
    // Goes to standard error, so standard output stays empty when there is nothing to list.
    std::fprintf(stderr, "zr-updater-cli: no HID interface of vendor 0x%04x found\n", kVendorId);
    return kExitFailure;
  }
  std::printf("%-8s %-10s %-9s %-12s %s\n", "PRODUCT", "USAGE", "COMPANION", "PORT", "PATH");
  for (const hid_interface_info& i : found) {
    char usage[16];
    std::snprintf(usage, sizeof usage, "%04x:%04x", i.usage_page, i.usage);
    // "-": a backend that cannot tell where the device sits.
    std::printf("0x%04x   %-10s %-9s %-12s %s\n", i.product_id, usage,
                is_companion_product(i.product_id) ? "yes" : "no", i.port.empty() ? "-" : i.port.c_str(),
                i.path.c_str());
  }
  return kExitOk;
}

// An empty text means that the value was not obtained. The table shows it as "-", while the JSON
// events carry the empty string.
struct identified {
  attached_headset headset;
  std::string name;
  std::string model;
  std::string version;
};

// What detection would read of each headset: the model and the firmware version.
std::vector<identified> identify_headsets() {
  register_handlers();
  std::vector<identified> out;
  for (const attached_headset& h : list_attached_headsets()) {
    identified i{h, {}, {}, {}};
    // A headset without a record is not asked for anything, but it keeps its row, which the table
    // marks as not supported.
    if (h.record) {
      i.name = read_device_name_of(h.product_id, h.record, i.model);
      std::string raw;
      // The null test must come first, because the read uses the handler's read_version. The
      // version is filled in only if that read succeeds; a failure leaves it empty and keeps the
      // name and model.
      if (h.record->handler && read_slot_text(h.product_id, h.record->handler->read_version, raw))
        i.version = read_device_identity_of(h.product_id, h.record, raw).version;
    }
    out.push_back(std::move(i));
  }
  return out;
}

std::string shown(const std::string& s) { return s.empty() ? "-" : s; }

void print_identified(const std::vector<identified>& found, bool json) {
  if (json) {
    terminal_output out(output_mode::json);
    for (const identified& i : found)
      out.json_event(json_object()
                         .add("event", "headset")
                         .add("product_id", "0x" + hex4(i.headset.product_id))
                         .add("supported", i.headset.record != nullptr)
                         .add("count", i.headset.count)
                         .add("name", i.name)
                         .add("model", i.model)
                         .add("version", i.version));
    return;
  }
  std::printf("\n%-8s %-12s %-16s %s\n", "HEADSET", "NAME", "MODEL", "FIRMWARE");
  for (const identified& i : found) {
    std::string name = i.headset.record ? shown(i.name) : "(not a supported product)";
    // Headsets may be grouped in one entry: a count of 2 adds " (2 of them)" to the name, and a
    // count of 1 adds nothing.
    if (i.headset.count > 1) name += " (" + std::to_string(i.headset.count) + " of them)";
    std::printf("0x%04x   %-12s %-16s %s\n", i.headset.product_id, name.c_str(), shown(i.model).c_str(),
                shown(i.version).c_str());
  }
}

int list(const list_options& o) {
  // Declared outside the block that takes it, so the lock is held until the listing has been
  // printed. Without --identify it is not taken at all.
  instance_lock lock;
  if (o.identify) {
    terminal_output out(o.json ? output_mode::json : output_mode::plain);
    if (!take_headset_lock(out, lock, o.demo)) return kExitFailure;
  }
  // The headsets are read before the listing is printed, so the two parts describe one moment.
  const std::vector<identified> found = o.identify ? identify_headsets() : std::vector<identified>{};
  if (o.identify && o.json) print_identified(found, true);
  const int status = print_interfaces(o.json);
  // Skipped when no interface was found, so no empty headset table follows the error message. The
  // JSON branch above has no such condition, since it runs before the status is known.
  if (o.identify && !o.json && status == kExitOk) print_identified(found, false);
  return status;
}

// Two headsets (a ZR1 and a ZR1V2) and a companion module.
int list_demo_bus(const list_options& o) {
  emu::emulated_bus bus;
  bus.plug(std::make_shared<emu::zr_headset>(kVendorId, 0x5410));
  bus.plug(std::make_shared<emu::zr_v2_headset>(kVendorId, 0x3350));
  bus.plug(std::make_shared<emu::emulated_device>(kVendorId, 0x3220, ""));
  // Declared after the bus and so destroyed before it: the backend is put back while the bus still
  // exists. Both live until list() has returned.
  scoped_hid_backend guard(bus);
  return list(o);
}

}  // namespace

void register_list_command(CLI::App& app, int& exit_code) {
  auto options = std::make_shared<list_options>();
  CLI::App* cmd = app.add_subcommand("list", "List the headsets' HID interfaces (exit 1 when there is none)");
  cmd->add_flag("--demo", options->demo, "list an emulated bus (a ZR1, a ZR1V2 and a companion module) instead");
  cmd->add_flag("--json", options->json, "JSON lines: one object per interface, then the result");
  cmd->add_flag("--identify", options->identify, "also read each headset's model and firmware version");
  cmd->footer(
      "Each line is one HID top-level collection of the maker's vendor ID. The updater talks to "
      "the collection with usage ff00:0001; companion modules are found by the update itself.");
  cmd->callback([options, &exit_code] {
    // The demo branch returns before the platform services are installed, so they are set up only
    // for a listing of real devices.
    if (options->demo) {
      exit_code = list_demo_bus(*options);
      return;
    }
    install_platform_services();
    exit_code = list(*options);
  });
}

}  // namespace zr::cli
