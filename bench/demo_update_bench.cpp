// SPDX-License-Identifier: GPL-3.0-or-later
// The host's CPU time for one complete demo update of a 4 MiB container on the virtual clock:
// detection, the list and the container over loopback HTTPS, the ZR procedure on the emulated
// headset and the version wait. The peer runs the family procedure alone on the same bytes, so
// the difference is what the controller, the flow and the download add.
//
// BM_FamilyUpdateAtSpeed1: each family's procedure on its demo headset in real time (demo speed
// 1) against its floor, the same procedure on the virtual clock, where only the procedure's own
// waits and the emulated devices' restart times pass. The ratio is the time the program adds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "app/device_controller.hpp"
#include "app/headless_update.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/registry.hpp"
#include "emulator/demo/demo.hpp"
#include "emulator/demo/families.hpp"
#include "emulator/server/loopback_server.hpp"
#include "platform/clock.hpp"
#include "platform/fine_timer.hpp"
#include "platform/log.hpp"
#include "platform/platform_services.hpp"

namespace {

constexpr std::size_t kFirmwareBytes = 3 * 1024 * 1024;
constexpr std::size_t kPromptBytes = 1024 * 1024;

struct quiet {
  zr::null_log_sink sink;
  zr::scoped_log_sink guard{sink};
};

zr::demo::demo_config config() {
  zr::demo::demo_config c;
  c.speed = 0;
  c.firmware_bytes = kFirmwareBytes;
  c.prompt_bytes = kPromptBytes;
  return c;
}

void BM_DemoUpdate4MiB(benchmark::State& state) {
  zr::install_platform_services();
  quiet q;
  zr::virtual_clock clock;
  zr::scoped_clock clock_guard(clock);
  for (auto _ : state) {
    state.PauseTiming();
    zr::demo::demo_environment demo;
    std::string error;
    if (!demo.start(config(), error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    zr::trust_ca_file_in_process(demo.ca_file());
    zr::controller_services s = zr::default_controller_services();
    s.base_url = [url = demo.base_url()] { return url; };
    auto controller = std::make_unique<zr::device_controller>(std::move(s));
    zr::headless_events events;
    state.ResumeTiming();
    zr::headless_result r = zr::run_headless_update(*controller, zr::headless_options{}, events);
    state.PauseTiming();
    if (r.outcome != zr::headless_outcome::updated) state.SkipWithError(r.meaning.c_str());
    state.counters["container_bytes"] = static_cast<double>(demo.container().size());
    controller.reset();
    demo.stop();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DemoUpdate4MiB)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ProcedureAlone4MiB(benchmark::State& state) {
  zr::install_platform_services();
  quiet q;
  zr::virtual_clock clock;
  zr::scoped_clock clock_guard(clock);
  zr::register_handlers();
  for (auto _ : state) {
    state.PauseTiming();
    zr::demo::demo_environment demo;
    std::string error;
    if (!demo.start(config(), error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    const zr::product_record* p = zr::find_product(demo.product_id());
    zr::firmware_source source;
    source.data = demo.container().data();
    source.size = demo.container().size();
    state.ResumeTiming();
    int r = p->handler->update_firmware(demo.product_id(), &source);
    state.PauseTiming();
    if (r != 0) state.SkipWithError("the procedure failed");
    demo.stop();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ProcedureAlone4MiB)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One product of each family of the demo's products file.
constexpr const char* kFamilyProducts[] = {"ZR1",         "MESHRIDER20", "TRAILTALK14",  "SUMMIT35",
                                           "SUMMITCAM37", "MESHLINK02",  "REPORTMESH07", "COMPANION28",
                                           "TWINCHIP01",  "PWXONE19",    "PROMPTCHECK41"};

// The procedure alone on a fresh demo of the product: on the virtual clock given (the floor), or
// at demo speed 1 in real time when there is none. Returns the procedure's result, or 1 when the
// demo cannot start.
int run_family_procedure(const std::string& product, zr::virtual_clock* clock, std::int64_t& elapsed_ns,
                         std::string& family) {
  zr::demo::demo_config c;
  c.product = product;
  c.speed = clock ? 0 : 1;
  zr::demo::demo_environment demo;
  std::string error;
  if (!demo.start(c, error)) return 1;
  const zr::product_record* p = zr::find_product(demo.product_id());
  if (!p || !p->handler) return 1;
  if (const zr::demo::demo_family* f = zr::demo::family_for_handler(p->handler)) family = f->name;
  zr::firmware_source source;
  source.data = demo.container().data();
  source.size = demo.container().size();
  auto now_ns = [clock] { return clock ? clock->now_ms() * 1'000'000 : zr::monotonic_ns(); };
  const std::int64_t start = now_ns();
  const int r = p->handler->update_firmware(demo.product_id(), &source);
  elapsed_ns = now_ns() - start;
  demo.end_devices();
  demo.stop();
  return r;
}

void BM_FamilyUpdateAtSpeed1(benchmark::State& state) {
  zr::install_platform_services();
  quiet q;
  // Once for all the families (the catalogue loads once per process).
  static const std::string load_error = [] {
    std::string error;
    zr::catalogue_testing::reset();
    zr::load_products_file_at(ZR_DEMO_PRODUCTS_FILE, error);
    return error;
  }();
  if (!load_error.empty()) {
    state.SkipWithError(load_error.c_str());
    return;
  }
  zr::register_handlers();
  const std::string product = kFamilyProducts[state.range(0)];
  std::string family;
  double floor_ms = 0;
  double measured_ms = 0;
  for (auto _ : state) {
    std::int64_t floor_ns = 0;
    {
      zr::virtual_clock clock;
      zr::scoped_clock clock_guard(clock);
      if (run_family_procedure(product, &clock, floor_ns, family) != 0) {
        state.SkipWithError("the procedure failed on the virtual clock");
        return;
      }
    }
    std::int64_t real_ns = 0;
    if (run_family_procedure(product, nullptr, real_ns, family) != 0) {
      state.SkipWithError("the procedure failed at speed 1");
      return;
    }
    state.SetIterationTime(static_cast<double>(real_ns) / 1e9);
    floor_ms = static_cast<double>(floor_ns) / 1e6;
    measured_ms = static_cast<double>(real_ns) / 1e6;
  }
  state.SetLabel(family + " (" + product + ")");
  state.counters["floor_ms"] = floor_ms;
  state.counters["measured_ms"] = measured_ms;
  state.counters["ratio"] = floor_ms > 0 ? measured_ms / floor_ms : 0;
}
BENCHMARK(BM_FamilyUpdateAtSpeed1)
    ->DenseRange(0, static_cast<int>(std::size(kFamilyProducts)) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
