// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One exchange of a framing with a bare command `code`, its answer kept in `answer`: the link
// suites of each real backend (hidraw, Windows) ask their headsets the same way.
#include <cstdint>
#include <vector>

#include "device/link.hpp"
#include "platform/hid_backend.hpp"

namespace zr::testing {

inline int report_exchange(hid_handle h, std::uint8_t code, std::vector<std::uint8_t>& answer,
                           std::uint8_t expected = 2) {
  std::uint8_t report[kReportSize] = {0x01, 0, code};
  std::uint8_t response[kReportSize] = {0, expected};
  const int r = send_command_report(h, report, response, 500);
  answer.assign(response, response + kReportSize);
  return r;
}

inline int long_exchange(hid_handle h, std::uint8_t code, std::vector<std::uint8_t>& answer) {
  std::vector<std::uint8_t> command(kLongCommandSize, 0);
  command[0] = 0x01;
  command[1] = code;
  answer.assign(kLongAnswerSize, 0);
  return exchange_long_command(h, command.data(), answer.data());
}

}  // namespace zr::testing
