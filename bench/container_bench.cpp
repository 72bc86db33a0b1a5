// SPDX-License-Identifier: GPL-3.0-or-later
// verify_container over a 64 MiB, 16-block container, in memory and from a file, beside one
// raw OpenSSL MD5 pass over the same bytes: the check should cost little beyond the digest.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "platform/platform_services.hpp"
#include "procedures/container.hpp"
#include "procedures/container_writer.hpp"

namespace {

// One pseudo-random container is built on first use and shared by the three benchmarks, which all
// ask for it before their timed loops, so building it is not measured. The product ID put into the
// spec, 0x5A21, is also the value that both verify benchmarks expect back from verify_container,
// so a failed check is reported as an error instead of passing for a fast run. main installs the
// platform services before any benchmark runs.
constexpr std::size_t kBlocks = 16;
// 67,108,864 bytes over 16 blocks gives 4,194,304 bytes (4 MiB) each; a block count that does not
// divide 64 MiB would shrink the total.
constexpr std::size_t kBlockSize = (64u << 20) / kBlocks;

const std::vector<std::uint8_t>& container() {
  static const std::vector<std::uint8_t> c = [] {
    zr::container_spec spec;
    spec.product_id = 0x5A21;
    // The fixed seed gives the same bytes on every run, so results can be compared.
    std::mt19937_64 rng(3);
    for (std::size_t i = 0; i < kBlocks; ++i) {
      std::vector<std::uint8_t> b(kBlockSize);
      for (auto& x : b) x = static_cast<std::uint8_t>(rng());
      spec.blocks.push_back({std::move(b), {}, {}});
    }
    return zr::build_container(spec);
  }();
  return c;
}

// Counts the block data alone, while the MD5 pass counts c.size(), the whole built container.
std::uint64_t block_bytes() { return std::uint64_t{kBlocks} * kBlockSize; }

void BM_OpenSslMd5_OnePass(benchmark::State& state) {
  const auto& c = container();
  // Fetched once outside the loop so that the algorithm lookup is not timed; EVP_DigestInit_ex
  // restarts the same context for each pass.
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[16];
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, c.data(), c.size());
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, out, &n);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.size()));
}

void BM_VerifyContainer_Memory(benchmark::State& state) {
  const auto& c = container();
  const zr::firmware_source src{nullptr, c.data(), c.size()};
  for (auto _ : state) {
    if (zr::verify_container(&src) != 0x5A21) state.SkipWithError("container did not verify");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block_bytes()));
}

void BM_VerifyContainer_File(benchmark::State& state) {
  const auto& c = container();
  const auto path = std::filesystem::temp_directory_path() / "zr-container-bench.bin";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // verify_container opens the path.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(c.data()), static_cast<std::streamsize>(c.size()));
  const std::string p = path.string();
  // src only points into p, so p has to live as long as src is used.
  const zr::firmware_source src{p.c_str(), nullptr, 0};
  zr::verify_container(&src);  // into the page cache
  for (auto _ : state) {
    if (zr::verify_container(&src) != 0x5A21) state.SkipWithError("container did not verify");
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block_bytes()));
}

}  // namespace

BENCHMARK(BM_OpenSslMd5_OnePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyContainer_Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyContainer_File)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  zr::install_platform_services();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
