// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/scripted_device.hpp"

#include <algorithm>

namespace zr::emu {

// Passes commands of all three framings to next(), which records the bytes and turns the current
// script step into a reply or into raw queued reports.
reply scripted_device::on_long_command(const std::uint8_t* cmd, std::size_t len) {
  return next(framing::long_command, cmd, len);
}

reply scripted_device::on_short_command(const std::uint8_t* cmd, std::size_t len) {
  return next(framing::short_command, cmd, len);
}

reply scripted_device::on_report_command(const std::uint8_t* report, std::size_t len) {
  return next(framing::report, report, len);
}

reply scripted_device::next(framing kind, const std::uint8_t* bytes, std::size_t len) {
  received_.push_back({kind, std::vector<std::uint8_t>(bytes, bytes + len)});
  if (steps_.empty()) return reply{};
  // With two steps the indexes run 0, 1, 1. next_ stops at steps_.size(), so a step added later
  // with then() is the next one used.
  const script_step& step = steps_[std::min(next_, steps_.size() - 1)];
  if (next_ < steps_.size()) ++next_;

  if (!step.raw.empty()) {
    for (const auto& r : step.raw) {
      if (kind == framing::report)
        queue_raw_input_report(r);
      else
        queue_raw_read(r);
    }
    // The queued raw entries take the answer's place, so the reply itself stays silent.
    return reply{0, {}, true};
  }
  reply r{step.status, step.data, step.silent, step.echo};
  r.busy_first = step.busy_first;
  r.report_id = step.report_id;
  r.split_reports = step.split;
  r.empty_reports_before = step.empty_first;
  return r;
}

}  // namespace zr::emu
