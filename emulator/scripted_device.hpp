// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A device for link tests: it answers each command with the next step of a script, in any
// framing, and records what it received. The last step repeats once the script is used up.
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/device.hpp"

namespace zr::emu {

struct script_step {
  std::uint8_t status = 0;
  std::vector<std::uint8_t> data;  // result bytes behind the status
  int busy_first = 0;              // busy answers (same data, status 1) before this one, beyond the plan's
  bool silent = false;             // no answer at all
  std::uint8_t report_id = 0;      // report framing: ID of the answer's input reports (0: the plan's)
  std::uint8_t echo = 0;           // report framing: last_command (0: the command itself)
  int split = 0;                   // report framing: input reports the answer is spread over (0: the plan's)
  int empty_first = 0;             // report framing: empty input reports before each answer, beyond the plan's
  // When not empty, these input reports (report framing) or answers (long/short framing)
  // are queued verbatim instead of an encoded answer.
  std::vector<std::vector<std::uint8_t>> raw;

  static script_step final_answer(std::vector<std::uint8_t> d = {}, std::uint8_t st = 0) {
    script_step s;
    s.status = st;
    s.data = std::move(d);
    return s;
  }
};

enum class framing { long_command, short_command, report };

struct received_command {
  framing kind;
  std::vector<std::uint8_t> bytes;
};

class scripted_device final : public emulated_device {
 public:
  scripted_device(std::uint16_t vendor_id, std::uint16_t product_id, std::string path = {},
                  std::vector<collection> collections = {collection{}})
      : emulated_device(vendor_id, product_id, std::move(path), std::move(collections)) {}

  void script(std::vector<script_step> steps) {
    steps_ = std::move(steps);
    next_ = 0;
  }
  void then(script_step step) { steps_.push_back(std::move(step)); }

  const std::vector<received_command>& received() const { return received_; }

 protected:
  reply on_long_command(const std::uint8_t* cmd, std::size_t len) override;
  reply on_short_command(const std::uint8_t* cmd, std::size_t len) override;
  reply on_report_command(const std::uint8_t* report, std::size_t len) override;

 private:
  reply next(framing kind, const std::uint8_t* bytes, std::size_t len);

  std::vector<script_step> steps_;
  std::size_t next_ = 0;
  std::vector<received_command> received_;
};

}  // namespace zr::emu
