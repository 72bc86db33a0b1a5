// SPDX-License-Identifier: GPL-3.0-or-later
// Headsets told apart by their USB port: the thread's port filter narrows every lookup of a
// worker to its own headset and its companion, so two headsets of one product are updated at
// once, each by its own thread; on the emulated bus and virtual time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/link.hpp"
#include "device/port_filter.hpp"
#include "device/result_codes.hpp"
#include "emulator/models/mesh_module.hpp"
#include "emulator/scripted_device.hpp"
#include "families/zr/model/zr_headset.hpp"
#include "families/zr/zr_update.hpp"
#include "families/zr_v2/model/zr_v2_headset.hpp"
#include "families/zr_v2/zr_v2_update.hpp"
#include "support/fixture.hpp"
#include "support/recording_hid.hpp"

namespace zr::testing {
namespace {

constexpr std::uint16_t kZr = 0x5410;
constexpr std::uint16_t kMeshProduct = 0x3150;

std::vector<std::uint8_t> codes_of(const emu::emulated_device& d) {
  std::vector<std::uint8_t> out;
  for (const emu::command_event& e : d.command_log()) out.push_back(e.code);
  return out;
}

TEST(PortSubtree, APortAdmitsItselfAndWhatIsBehindAHubOnIt) {
  struct row {
    const char* port;
    const char* root;
    bool admitted;
  };
  const row rows[] = {
      {"1-2.3", "1-2.3", true},
      {"1-2.3.1", "1-2.3", true},     // the companion behind the headset's hub
      {"1-2.3.1.4", "1-2.3", true},   // deeper still
      {"1-2.33", "1-2.3", false},     // another port of the same hub
      {"1-2.3:1.0", "1-2.3", false},  // an interface name is not a port
      {"1-2", "1-2.3", false},        // the hub above is not the headset's
      {"2-2.3", "1-2.3", false},      // another bus
      {"emu-1.1", "emu-1", true},     // the emulator's names follow Linux's
      {"emu-10", "emu-1", false},
      {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(1)", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)", true},
      {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(30)", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)", false},
      {"", "1-2.3", false},  // a backend that cannot tell where a device sits
      {"1-2.3", "", false},  // nor can an empty filter take anything
      {"", "", false},
  };
  for (const row& r : rows) EXPECT_EQ(port_in_subtree(r.port, r.root), r.admitted) << r.port << " under " << r.root;
}

class port_filter_test : public procedure_test {
 protected:
  std::shared_ptr<emu::scripted_device> plug_on(std::uint16_t pid, const std::string& port) {
    auto d = std::make_shared<emu::scripted_device>(kVendorId, pid);
    d->set_port(port);
    bus.plug(d);
    return d;
  }

  std::shared_ptr<emu::zr_headset> zr_on(const std::string& port) {
    // Each its own path: the model's default names the product only.
    auto h = std::make_shared<emu::zr_headset>(kVendorId, kZr, "emu/zr/" + port);
    h->set_port(port);
    h->needs_download_mode = true;
    h->version = {1, 2, 0, 0, 5};
    h->version_after_update = {1, 3, 0, 0, 7};
    bus.plug(h);
    return h;
  }

  static int update_zr(const std::vector<std::uint8_t>& container) {
    firmware_source source = memory_source(container);
    return update_firmware_hd03(kZr, &source);
  }
};

TEST_F(port_filter_test, TheBusNamesPortsInPluggingOrderAndKeepsThemAcrossARestart) {
  auto a = std::make_shared<emu::scripted_device>(kVendorId, kZr);
  auto b = std::make_shared<emu::scripted_device>(kVendorId, kZr);
  auto chosen = plug_on(0x5420, "1-4");
  bus.plug(a);
  bus.plug(b);
  EXPECT_EQ(chosen->port(), "1-4");
  EXPECT_EQ(a->port(), "emu-1");
  EXPECT_EQ(b->port(), "emu-2");

  bus.replug_after(a.get(), 100);
  clock.advance(100);
  std::vector<std::string> ports;
  for (const hid_interface_info& i : bus.enumerate(kVendorId, kZr)) ports.push_back(i.port);
  EXPECT_EQ(ports, (std::vector<std::string>{"emu-1", "emu-2"}));

  bus.next_plug_on(b.get(), "emu-7");
  EXPECT_EQ(b->port(), "emu-2");  // until it is plugged again
  bus.replug_after(b.get(), 100);
  clock.advance(100);
  EXPECT_EQ(bus.enumerate(kVendorId, kZr).back().port, "emu-7");
  bus.replug_after(b.get(), 100);
  clock.advance(100);
  EXPECT_EQ(bus.enumerate(kVendorId, kZr).back().port, "emu-7");  // a socket once changed stays
}

TEST_F(port_filter_test, EveryLookupOfTheThreadTakesOnlyItsPortAndNeverProbesAnother) {
  auto first = plug_on(kZr, "1-1");
  auto second = plug_on(kZr, "1-2");
  testing_support::recording_hid spy(bus);
  scoped_hid_backend spy_guard(spy);
  std::vector<std::string> opened;
  spy.after_open = [&](const std::string& path) { opened.push_back(path); };

  port_filter filter("1-2");
  scoped_port_filter guard(filter);
  char path[kPathSize] = {};
  EXPECT_EQ(find_device_path(path, kZr), 1);
  EXPECT_EQ(path, second->path());
  char paths[kMaxListedPaths * kPathSize] = {};
  EXPECT_EQ(list_device_paths(paths, kZr), 1);
  EXPECT_EQ(paths, second->path());
  hid_handle handles[kMaxListedPaths] = {};
  ASSERT_EQ(open_device_handles(handles, kZr), 1);
  device_handle(handles[0]).reset();
  EXPECT_EQ(find_any_product(), kZr);
  device_handle h(open_product(kZr));
  EXPECT_TRUE(h);
  for (const std::string& p : opened) EXPECT_EQ(p, second->path());  // the other headset is never probed
  EXPECT_FALSE(opened.empty());

  // The filter is this thread's: another thread's lookups take every port.
  int listed_elsewhere = 0;
  std::thread([&] { listed_elsewhere = list_device_paths(nullptr, kZr); }).join();
  EXPECT_EQ(listed_elsewhere, 2);
}

TEST_F(port_filter_test, TheGuardRestoresTheFilterBeforeIt) {
  plug_on(kZr, "1-1");
  port_filter outer("1-1");
  port_filter inner("1-9");
  scoped_port_filter outer_guard(outer);
  {
    scoped_port_filter inner_guard(inner);
    EXPECT_EQ(current_port_filter(), &inner);
    EXPECT_EQ(find_device_path(nullptr, kZr), 0);
    EXPECT_EQ(find_any_product(), 0);
  }
  EXPECT_EQ(current_port_filter(), &outer);
  EXPECT_EQ(find_device_path(nullptr, kZr), 1);
}

TEST_F(port_filter_test, AProductFoundOnlyOnAnotherPortIsNotFoundAndSaidOnce) {
  plug_on(kZr, "1-2");
  plug_on(kZr, "1-3");
  port_filter filter("1-1");
  scoped_port_filter guard(filter);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(find_device_path(nullptr, kZr), 0);
    EXPECT_EQ(list_device_paths(nullptr, kZr), 0);
    EXPECT_EQ(open_product(kZr), nullptr);
  }
  EXPECT_EQ(log_text(), "Product 0x5410 found on port 1-2, not on port 1-1: plug it back where it was\n");

  // A product that is nowhere says nothing.
  EXPECT_EQ(find_device_path(nullptr, 0x5420), 0);
  EXPECT_EQ(count_of(log_text(), "plug it back"), 1);
}

TEST_F(port_filter_test, AnotherHeadsetSeenBesideItsOwnIsNeverTakenForItMoved) {
  auto mine = plug_on(kZr, "1-1");
  plug_on(kZr, "1-2");
  port_filter filter("1-1");
  scoped_port_filter guard(filter);
  ASSERT_EQ(find_device_path(nullptr, kZr), 1);
  bus.unplug(mine.get());  // restarting
  EXPECT_EQ(find_device_path(nullptr, kZr), 0);
  EXPECT_EQ(log_text(), "");
  // A port never seen beside it is where it went.
  plug_on(kZr, "1-5");
  EXPECT_EQ(list_device_paths(nullptr, kZr), 0);
  EXPECT_EQ(log_text(), "Product 0x5410 found on port 1-5, not on port 1-1: plug it back where it was\n");
}

TEST_F(port_filter_test, AnInterfaceWithoutAPortIsNeverTakenByAFilter) {
  plug_on(kZr, "");
  auto unnamed = std::make_shared<emu::scripted_device>(kVendorId, kZr);
  bus.plug(unnamed);
  // The bus names every port, so the backend that cannot tell is a wrapper that forgets them.
  struct portless final : hid_backend {
    explicit portless(hid_backend& inner) : inner(inner) {}
    std::vector<hid_interface_info> enumerate(std::uint16_t v, std::uint16_t p) override {
      auto out = inner.enumerate(v, p);
      for (auto& i : out) i.port.clear();
      return out;
    }
    hid_handle open(const std::string& path) override { return inner.open(path); }
    void close(hid_handle h) override { inner.close(h); }
    int write(hid_handle h, const std::uint8_t* d, std::size_t n) override { return inner.write(h, d, n); }
    int read(hid_handle h, std::uint8_t* b, std::size_t n, int t) override { return inner.read(h, b, n, t); }
    int set_output_report(hid_handle h, const std::uint8_t* d, std::size_t n) override {
      return inner.set_output_report(h, d, n);
    }
    int get_input_report(hid_handle h, std::uint8_t* b, std::size_t n) override {
      return inner.get_input_report(h, b, n);
    }
    void flush_input(hid_handle h) override { inner.flush_input(h); }
    hid_backend& inner;
  } blind(bus);
  scoped_hid_backend blind_guard(blind);
  EXPECT_EQ(list_device_paths(nullptr, kZr), 2);  // unfiltered, as before
  port_filter filter("emu-1");
  scoped_port_filter guard(filter);
  EXPECT_EQ(list_device_paths(nullptr, kZr), 0);
  EXPECT_EQ(find_any_product(), 0);
  EXPECT_NE(log_text().find("found on port (unknown), not on port emu-1"), std::string::npos);
}

// Two headsets of one product, each updated by its own worker with its own filter: each gets
// its own images, and a fault that fails one leaves the other's update whole.
TEST_F(port_filter_test, TwoHeadsetsOfOneProductAreUpdatedEachByItsOwnWorker) {
  const auto bt_a = pattern(4000, 11), prompts_a = pattern(1500, 12);
  const auto bt_b = pattern(4100, 21), prompts_b = pattern(1600, 22);
  const auto container_a = two_image_container(kZr, bt_a, prompts_a);
  const auto container_b = two_image_container(kZr, bt_b, prompts_b);

  // A clean update of one headset alone, for the commands a whole update sends.
  std::vector<std::uint8_t> clean_codes;
  {
    auto solo = zr_on("1-9");
    ASSERT_EQ(update_zr(container_a), kOk);
    clean_codes = codes_of(*solo);
    bus.unplug(solo.get());
  }

  auto a = zr_on("1-1");
  auto b = zr_on("1-2");
  b->faults().disconnect_after_commands = 6;  // the cable pulled mid-transfer, for good

  int result_a = 1, result_b = 1;
  std::thread worker_a([&] {
    port_filter filter("1-1");
    scoped_port_filter guard(filter);
    result_a = update_zr(container_a);
  });
  std::thread worker_b([&] {
    port_filter filter("1-2");
    scoped_port_filter guard(filter);
    result_b = update_zr(container_b);
  });
  worker_a.join();
  worker_b.join();

  EXPECT_EQ(result_a, kOk);
  EXPECT_NE(result_b, kOk);
  EXPECT_EQ(a->images().at(0), bt_a);
  EXPECT_EQ(a->images().at(1), prompts_a);
  EXPECT_EQ(a->version.minor, 3);
  EXPECT_EQ(codes_of(*a), clean_codes);  // nothing of the other worker reached it
  EXPECT_EQ(b->version.minor, 2);
  EXPECT_EQ(b->commands_received(), 7);  // gone as the seventh came, and nothing more of its own
  for (const auto& [index, image] : b->images()) {
    EXPECT_NE(image, bt_a) << index;
    EXPECT_NE(image, prompts_a) << index;
  }
  EXPECT_EQ(bus.open_handles(), 0);
}

// A mesh headset's module, behind the headset's hub, is found on its subtree; the same product's
// other headset and module, on another port, are never touched.
TEST_F(port_filter_test, AMeshModuleIsFoundBehindItsHeadsetsPort) {
  auto make = [&](const std::string& port) {
    auto h = std::make_shared<emu::zr_v2_headset>(kVendorId, kMeshProduct, "emu/zr_v2/" + port);
    h->mesh = std::make_shared<emu::mesh_module>(kVendorId, h->mesh->product_id(), "emu/mesh/" + port + ".1");
    h->set_port(port);
    h->mesh->set_port(port + ".1");
    h->version = {1, 2, 0, 0, 5};
    h->version_after_update = {1, 3, 0, 0, 7};
    bus.plug(h);
    return h;
  };
  // The other headset is plugged first, so an unfiltered lookup would take it and its module.
  auto other = make("1-1");
  auto mine = make("1-2");
  const auto bt = pattern(3000, 1), mesh_image = pattern(700, 2);
  const auto container = two_image_container(kMeshProduct, bt, mesh_image);
  firmware_source source = memory_source(container);

  port_filter filter("1-2");
  scoped_port_filter guard(filter);
  ASSERT_EQ(update_firmware_v2(kMeshProduct, &source), kOk);
  EXPECT_EQ(mine->images().at(0), bt);
  EXPECT_EQ(mine->mesh->firmware(), mesh_image);
  EXPECT_EQ(mine->mesh->port(), "1-2.1");
  EXPECT_EQ(other->commands_received(), 0);
  EXPECT_EQ(other->mesh->commands_received(), 0);
  EXPECT_EQ(log_text().find("plug it back"), std::string::npos);
}

// A headset that restarts into another socket is not guessed at: the wait ends as not found,
// with the line that says where to plug it.
TEST_F(port_filter_test, AHeadsetBackOnAnotherPortAfterItsRestartEndsAsNotFound) {
  auto h = zr_on("1-1");
  bus.next_plug_on(h.get(), "1-4");
  const auto container = two_image_container(kZr, pattern(2000, 3), pattern(900, 4));

  port_filter filter("1-1");
  scoped_port_filter guard(filter);
  EXPECT_EQ(update_zr(container), kErrDeviceNotFound);
  EXPECT_EQ(h->port(), "1-4");
  EXPECT_TRUE(bus.is_plugged(h.get()));
  EXPECT_EQ(count_of(log_text(), "Product 0x5410 found on port 1-4, not on port 1-1: plug it back where it was\n"), 1);
  EXPECT_EQ(h->restarts(), 1);  // the switch to download mode; it never heard of the images
}

}  // namespace
}  // namespace zr::testing
