// SPDX-License-Identifier: GPL-3.0-or-later
// The host's own cost of an image download over the long framing: a 4 MiB image pushed with
// download_image to an emulated headset that answers every chunk at once. The USB full-speed
// interrupt pipe moves at most 64 bytes per millisecond (about 16.4 s per MiB), so the host's
// share must stay below a thousandth of that: 16 ms per MiB.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "device/link.hpp"
#include "emulator/bus.hpp"
#include "families/zr/model/zr_headset.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "procedures/transfers.hpp"

namespace {

constexpr std::size_t kImageSize = 4u << 20;

void BM_DownloadImage4MiB(benchmark::State& state) {
  zr::virtual_clock clock;
  zr::scoped_clock clock_guard(clock);
  zr::emu::emulated_bus bus;
  zr::scoped_hid_backend bus_guard(bus);
  zr::null_log_sink quiet;
  zr::scoped_log_sink log_guard(quiet);

  auto headset = std::make_shared<zr::emu::zr_headset>(zr::kVendorId, 0x5420);
  headset->needs_download_mode = false;
  bus.plug(headset);
  zr::device_handle device(zr::open_product(0x5420));
  if (!device) {
    state.SkipWithError("emulated headset did not open");
    return;
  }

  std::vector<std::uint8_t> image(kImageSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 131 + 7);

  for (auto _ : state) {
    int r = zr::download_image(device.get(), 0, image.data(), image.size());
    if (r != 0) {
      state.SkipWithError("download failed");
      break;
    }
    benchmark::DoNotOptimize(headset->images());
  }
  if (headset->images().at(0) != image) state.SkipWithError("image arrived damaged");

  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
  // Seconds per MiB; the target is at most 16 ms ("16m").
  state.counters["per_MiB"] =
      benchmark::Counter(static_cast<double>(kImageSize) / (1u << 20),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DownloadImage4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
