// The host's CPU time for one complete demo update of a 4 MiB container on the virtual clock:
// detection, the list and the container over loopback HTTPS, the ZR procedure on the emulated
// headset and the version wait. The peer runs the family procedure alone on the same bytes, so
// the difference is what the controller, the flow and the download add.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "app/device_controller.hpp"
#include "app/headless_update.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/registry.hpp"
#include "emulator/demo/demo.hpp"
#include "emulator/server/loopback_server.hpp"
#include "platform/clock.hpp"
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
    auto controller = std::make_unique<zr::DeviceController>(std::move(s));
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

}  // namespace

BENCHMARK_MAIN();
