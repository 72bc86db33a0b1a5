// SPDX-License-Identifier: GPL-3.0-or-later
// A demo update through the real hidapi backend: an emulated headset behind an emulated
// hidraw node, on virtual time. Run it under umockdev-wrapper:
//   umockdev-wrapper zr-hidraw-demo [family]   (--help lists them)
// It finds the headset as the updater does, reads its version, runs the family's update with
// the procedure's lines on standard output, reads the version again and counts what each node
// saw (the headset's first, then a module's or second chip's).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/registry.hpp"
#include "device/link.hpp"
#include "families.hpp"
#include "hidraw_testbed.hpp"
#include "platform/linux/hidapi_backend.hpp"
#include "platform/log.hpp"
#include "procedures/device_handler.hpp"
#include "support/fixture.hpp"

int main(int argc, char** argv) {
  using namespace zr;
  using namespace zr::testing;
  const std::string wanted = argc > 1 ? argv[1] : "zr";
  const family_case* row = nullptr;
  for (const family_case& c : family_cases())
    if (wanted == c.name) row = &c;
  if (!row || (argc > 1 && std::strcmp(argv[1], "--help") == 0)) {
    std::printf("usage: umockdev-wrapper zr-hidraw-demo [");
    for (const family_case& c : family_cases()) std::printf("%s%s", c.name, &c == &family_cases().back() ? "]\n" : "|");
    return row ? 0 : 2;
  }
  if (!hidraw_testbed::available()) {
    std::fprintf(stderr, "zr-hidraw-demo: run it under umockdev-wrapper\n");
    return 2;
  }

  hidraw_testbed bed;
  scoped_clock clock_guard{bed.clock()};
  hidapi_backend hidraw;
  scoped_hid_backend hid_guard{hidraw};
  register_handlers();
  family_run run = row->prepare(bed, row->product_id);
  const std::int64_t start = bed.clock().now_ms();

  const std::uint16_t pid = find_any_product();
  char path[kPathSize] = {};
  find_device_path(path, pid);
  const product_record* product = find_product(pid);
  std::printf("Found product 0x%04X (%s) at %s, through the hidapi backend\n", pid,
              product && product->name ? product->name : "unknown", path);
  const device_handler* table = handler_for_key(row->key);
  char version[64] = {};
  if (table->read_version) table->read_version(pid, version, sizeof version);
  std::printf("Version before: %s\n", version);
  std::fflush(stdout);

  auto source = memory_source(run.container);
  const int result = table->update_firmware(pid, &source);
  std::printf("Update result: %d\n", result);
  std::memset(version, 0, sizeof version);
  if (table->read_version) table->read_version(pid, version, sizeof version);
  std::printf("Version after: %s\n", version);
  std::vector<std::string> nodes{"/dev/hidraw0"};
  for (const other_device& d : run.others) nodes.push_back(d.node);
  for (const std::string& node : nodes) {
    const node_traffic t = bed.traffic(node);
    std::printf("Node %s: %d SET_REPORT(Output), %d writes, %d reads, %d GET_REPORT(Input)\n", node.c_str(),
                t.output_ioctls, t.writes, t.reads, t.input_ioctls);
  }
  std::string events;
  for (const std::string& e : bed.uevents()) events += (events.empty() ? "" : ", ") + e;
  std::printf("uevents: %s\n", events.c_str());
  std::printf("Device time: %.1f s\n", static_cast<double>(bed.clock().now_ms() - start) / 1000.0);
  return result == 0 && run.installed() ? 0 : 1;
}
