// SPDX-License-Identifier: GPL-3.0-or-later
// The record reader of `replay` over arbitrary lines: a line it accepts stays inside the
// reader's bounds, and its description never reads past what was parsed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/hid_replay.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto e = zr::parse_record_line(text, 1, error);
  if (!e) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (e->data.size() > zr::kRecordReportLimit || e->devices.size() > zr::kRecordDeviceLimit) std::abort();
  (void)zr::describe(*e);
  return 0;
}
