// SPDX-License-Identifier: GPL-3.0-or-later
// CRC-16/XMODEM throughput against Boost.CRC's table-driven peer, one large call and the
// 58-byte calls of a report-framing chunk.
#include <benchmark/benchmark.h>

#include <boost/crc.hpp>
#include <random>
#include <vector>

#include "procedures/crc16.hpp"

namespace {

// Both CRC implementations read the same pseudo-random buffer, built once on first use and before
// any timed loop. The large pair passes over all of it in one call per iteration, which shows the
// bulk rate; the small pair walks through its start in 58-byte steps, which brings out the cost of
// each call.
constexpr std::size_t kLarge = 64u << 20;
constexpr std::size_t kChunk = 58;

const std::vector<std::uint8_t>& data() {
  static const std::vector<std::uint8_t> d = [] {
    std::vector<std::uint8_t> v(kLarge);
    std::mt19937_64 rng(1);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
  }();
  return d;
}

using boost_xmodem = boost::crc_optimal<16, 0x1021, 0, 0, false, false>;

void BM_Crc16Xmodem_64MiB(benchmark::State& state) {
  const auto& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(zr::crc16_xmodem(d.data(), d.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}

void BM_BoostCrc_64MiB(benchmark::State& state) {
  const auto& d = data();
  for (auto _ : state) {
    // A fresh object each time, because process_bytes carries its remainder on from one call to
    // the next.
    boost_xmodem crc;
    crc.process_bytes(d.data(), d.size());
    benchmark::DoNotOptimize(crc.checksum());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}

// Many independent 58-byte chunks, each its own CRC as the transfers compute them.
void BM_Crc16Xmodem_58B(benchmark::State& state) {
  const auto& d = data();
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zr::crc16_xmodem(d.data() + at, kChunk));
    // Steps through about the first 1 MiB and then wraps. The last chunk starts at 18,078 * 58 =
    // 1,048,524 and ends at 1,048,582, slightly past 1 MiB but well inside the 64 MiB buffer.
    at = at + kChunk < (1u << 20) ? at + kChunk : 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void BM_BoostCrc_58B(benchmark::State& state) {
  const auto& d = data();
  std::size_t at = 0;
  for (auto _ : state) {
    boost_xmodem crc;
    crc.process_bytes(d.data() + at, kChunk);
    benchmark::DoNotOptimize(crc.checksum());
    at = at + kChunk < (1u << 20) ? at + kChunk : 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

}  // namespace

BENCHMARK(BM_Crc16Xmodem_64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostCrc_64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc16Xmodem_58B);
BENCHMARK(BM_BoostCrc_58B);

BENCHMARK_MAIN();
