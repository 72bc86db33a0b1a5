// SPDX-License-Identifier: GPL-3.0-or-later
// Server list bodies and version texts come from the network: every byte sequence must parse
// without a crash, and the parsers' results must keep their invariants.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device/version.hpp"
#include "online/version_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  // The first line names the key, so the fuzzer can reach the matching paths.
  std::string_view key = body.substr(0, body.find('\n'));
  if (key.size() > 64) key = key.substr(0, 64);

  auto fw = zr::parse_firmware_list(body, key);
  if (fw.found != !fw.entries.empty()) std::abort();
  if (fw.found && (fw.version != fw.entries.front().version || fw.file != fw.entries.front().file)) std::abort();
  for (const auto& e : fw.entries) {
    if (e.file.empty() || e.language.empty()) std::abort();
    if (e.file.find(':') != std::string::npos) std::abort();
    zr::normalize_version(e.version);
  }

  auto up = zr::parse_updater_list(body, key);
  if (up.found == up.file.empty()) std::abort();

  std::string normal = zr::normalize_version(body);
  if (normal.size() > 256) std::abort();
  zr::version_numbers n{0, 0, 0, 0};
  zr::parse_version_numbers(body, n);
  for (int v : n)
    if (v < 0) std::abort();
  if (zr::compare_version_numbers(n, n) != 0) std::abort();
  return 0;
}
