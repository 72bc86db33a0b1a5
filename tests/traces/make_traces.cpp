// SPDX-License-Identifier: GPL-3.0-or-later
// zr-make-traces DIR: writes the trace of every key and fault into DIR, the manifest SHA256SUMS
// of them all, and keeps in DIR only the clean traces in full (the faulted ones are checked by
// their digest). --all keeps every trace, for a diff against another commit's.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform_services.hpp"
#include "platform/sha256.hpp"
#include "traces/trace_recorder.hpp"

int main(int argc, char** argv) {
  bool all = false;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--all")
      all = true;
    else
      dir = arg;
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: zr-make-traces [--all] DIR\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  zr::install_platform_services();
  zr::traces::prepare_catalogue(ZR_DEMO_PRODUCTS_FILE);
  std::string sums;
  std::size_t total = 0;
  std::size_t count = 0;
  for (const zr::traces::trace_case& c : zr::traces::all_cases()) {
    const std::string text = zr::traces::make_trace(c);
    // A trace that a second run does not give again would fail the test on every machine.
    if (zr::traces::make_trace(c) != text) {
      std::fprintf(stderr, "%s differs on a second run\n", c.file_name().c_str());
      return 1;
    }
    sums += zr::sha256_hex(text.data(), text.size()) + "  " + c.file_name() + "\n";
    total += text.size();
    ++count;
    const std::filesystem::path path = std::filesystem::path(dir) / c.file_name();
    if (all || c.fault == "clean") {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return 1;
      }
    } else {
      std::filesystem::remove(path, ec);
    }
  }
  std::ofstream out(std::filesystem::path(dir) / "SHA256SUMS", std::ios::binary | std::ios::trunc);
  out << sums;
  if (!out) {
    std::fprintf(stderr, "cannot write the manifest\n");
    return 1;
  }
  std::printf("%zu traces, %zu bytes in all\n", count, total);
  return 0;
}
