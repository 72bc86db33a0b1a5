// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plays a HID record (platform/hid_record.hpp) against the update procedures: the record's
// update of its product runs again on a virtual clock, answered from the record, with the
// container the record names or the one given, and the first place where the procedure's
// traffic departs from the record is reported.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid_record.hpp"

namespace zr {

enum class replay_verdict {
  matched,   // every call of the update and its result as recorded
  departed,  // the traffic or the result differs: line, expected and came say where
  unusable,  // the record or the container cannot be used: message says why
};

struct replay_request {
  std::string record_path;
  std::string firmware_path;  // empty: the container the record names
  // Builds the demo's container for a demo record that names no file (the front end links
  // the demo; the core does not). Empty when there is none.
  std::function<std::optional<std::vector<std::uint8_t>>(const hid_record_header&, std::string& error)> demo_container;
};

struct replay_report {
  replay_verdict verdict = replay_verdict::unusable;
  std::string message;   // a whole sentence
  std::size_t line = 0;  // departed: the record's line
  std::string expected, came;
  std::uint16_t product = 0;
  std::size_t first_line = 0, last_line = 0;  // the update's lines in the record
  std::size_t calls = 0;                      // calls that matched
  int result = 0;                             // what the replayed procedure returned
  std::vector<std::string> warnings;          // e.g. a given container that is not the recorded one
};

replay_report replay_record(const replay_request& request);

}  // namespace zr
