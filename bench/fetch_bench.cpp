// SPDX-License-Identifier: GPL-3.0-or-later
// The cancellable fetch of a 200 MiB container from the loopback HTTPS server, against the
// curl command on the same URL in the same run. Targets: at least 0.95 of curl's throughput,
// and a peak memory of at most the body + 16 MiB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "emulator/server/loopback_server.hpp"
#include "online/fetch.hpp"
#include "platform/http_client.hpp"
#include "platform/platform_services.hpp"

namespace {

// main starts a loopback server, makes this process trust its CA, has it serve a generated body
// and publishes the server through g_server before the benchmarks run. The fetch and curl
// benchmarks time each transfer themselves and add their best rates, total seconds and run counts
// to the globals below. After the last run main turns those globals into the summary, so they are
// kept across separate registrations of the same benchmark. The discarding client reports only
// through the benchmark library and has no part in the summary.
constexpr std::uint64_t kBodyBytes = 200ull << 20;
constexpr double kMiB = 1024.0 * 1024.0;

// Borrowed from main's local server: set before the benchmarks run and cleared before that server
// is destroyed.
zr::loopback_server* g_server = nullptr;
double g_best_fetch_mib_s = 0;
double g_best_curl_mib_s = 0;
// The largest growth seen so far in the process; it is not reset between registrations, so the
// later fetch run also reports the earlier peak if that was higher.
double g_peak_extra_mib = 0;
// Totals over every timed iteration, for the mean throughput.
double g_fetch_seconds = 0, g_curl_seconds = 0;
int g_fetch_runs = 0, g_curl_runs = 0;

// Kilobytes of a "VmRSS:"/"VmHWM:" line of this process's status.
long status_kib(const char* field) {
  // The field must start the line. atol skips the blanks after it and stops at the unit, so
  // "VmHWM:   5120 kB" gives 5120. The result is -1 when the file cannot be read or has no such
  // line, and callers then leave the memory figure alone.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return -1;
}

// Starts the high-water mark again from the current size (Linux 4.0 and later).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_fetch_url_cancellable(benchmark::State& state) {
  const std::string url = g_server->url("bench/container.bin");
  std::atomic<bool> run{true};
  for (auto _ : state) {
    // The peak is reset before the baseline is read, so that memory used by earlier iterations
    // does not count against this one.
    reset_peak();
    const long base_kib = status_kib("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> bytes;
    const bool ok = zr::fetch_url_cancellable(url, bytes, nullptr, &run);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The length is checked as well as the result, since a short body would make the rate too
    // high.
    if (!ok || bytes.size() != kBodyBytes) {
      state.SkipWithError("fetch failed");
      return;
    }
    benchmark::DoNotOptimize(bytes.data());
    bytes = {};
    // VmHWM holds the highest resident size since the reset, so reading it after the timed part
    // still catches the peak during the fetch.
    const long peak_kib = status_kib("VmHWM:");
    // From KiB to MiB: a baseline of 30,720 and a peak of 245,760 give 215,040 / 1024 = 210 MiB.
    if (base_kib >= 0 && peak_kib >= 0) g_peak_extra_mib = std::max(g_peak_extra_mib, (peak_kib - base_kib) / 1024.0);
    g_best_fetch_mib_s = std::max(g_best_fetch_mib_s, kBodyBytes / kMiB / seconds);
    g_fetch_seconds += seconds;
    ++g_fetch_runs;
    // The registrations use manual time, so this value is what the library reports; the memory
    // bookkeeping stays out of it.
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodyBytes));
  state.counters["peak_extra_MiB"] = g_peak_extra_mib;
}

// The client alone, the body thrown away: what the fetch's own copying costs on top.
void BM_client_discarding(benchmark::State& state) {
  zr::http_request request;
  request.url = g_server->url("bench/container.bin");
  request.max_body_bytes = zr::kFileSizeCap;
  // Keeps nothing of the body, so the client's own body_bytes count is what shows that all of it
  // arrived.
  request.on_body = [](const std::uint8_t*, std::size_t) { return true; };
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const zr::http_result result = zr::current_http_client().get(request);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.complete() || result.body_bytes != kBodyBytes) {
      state.SkipWithError("request failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodyBytes));
}

void BM_curl_command(benchmark::State& state) {
  // -f turns an HTTP error into a non-zero exit status, which the loop checks, and --cacert is
  // needed because the trust set up in main holds for this process only.
  const std::string command =
      "curl -s -f --cacert '" + g_server->ca_file() + "' -o /dev/null '" + g_server->url("bench/container.bin") + "'";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The time includes starting the shell and curl, not just the transfer.
    const int rc = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) {
      state.SkipWithError("curl failed");
      return;
    }
    g_best_curl_mib_s = std::max(g_best_curl_mib_s, kBodyBytes / kMiB / seconds);
    g_curl_seconds += seconds;
    ++g_curl_runs;
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodyBytes));
}

// Interleaved so that both see the same machine load.
BENCHMARK(BM_curl_command)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_fetch_url_cancellable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
// A second round of both; with the first, each side has ten iterations in the totals when nothing
// fails.
BENCHMARK(BM_curl_command)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_fetch_url_cancellable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_client_discarding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zr::install_platform_services();
  zr::loopback_server server;
  if (!server.running()) {
    std::fprintf(stderr, "loopback server did not start\n");
    return 1;
  }
  zr::trust_ca_file_in_process(server.ca_file());
  server.serve_generated("bench/container.bin", kBodyBytes);
  g_server = &server;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Either side may have no result, for example when a filter left it out; the ratios and means
  // would then divide by zero.
  if (g_best_curl_mib_s > 0 && g_best_fetch_mib_s > 0) {
    // All bytes over all seconds, not an average of rates: runs of 0.4 s and 0.6 s give 400 MiB /
    // 1.0 s = 400 MiB/s, where averaging 500 and 333 would give about 417.
    const double mean_fetch = g_fetch_runs * (kBodyBytes / kMiB) / g_fetch_seconds;
    const double mean_curl = g_curl_runs * (kBodyBytes / kMiB) / g_curl_seconds;
    std::printf("best throughput: fetch %.1f MiB/s, curl %.1f MiB/s, ratio %.3f\n", g_best_fetch_mib_s,
                g_best_curl_mib_s, g_best_fetch_mib_s / g_best_curl_mib_s);
    std::printf("mean throughput: fetch %.1f MiB/s, curl %.1f MiB/s, ratio %.3f (target >= 0.95)\n", mean_fetch,
                mean_curl, mean_fetch / mean_curl);
    std::printf("peak memory over baseline: %.1f MiB for a %.0f MiB body (target <= %.0f MiB)\n", g_peak_extra_mib,
                kBodyBytes / kMiB, kBodyBytes / kMiB + 16);
  }
  g_server = nullptr;
  return 0;
}
