// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Behaviour traces of every handler key: its readers, its update clean and under each device
// fault the demo can inject there, and the readers of the restarted headset, with every HID
// call, log and debug line on the virtual clock. Made only through the handler registry, the
// device table, the demo's family rows and the platform services, so that moving a family's
// code changes no byte of its traces.
#include <string>
#include <vector>

namespace zr::traces {

struct trace_case {
  std::string key;    // "hd_07"
  std::string fault;  // a demo fault name, or "clean"
  std::string file_name() const { return key + "." + fault + ".trace"; }
};

// Loads the sample products file the demo rows expect (once per process; later calls do nothing).
void prepare_catalogue(const std::string& products_file);

// Every key's cases, clean first, then the applicable faults in the demo catalogue's order.
std::vector<trace_case> cases_of_key(const std::string& key);
std::vector<trace_case> all_cases();
// "hd_01" .. "hd_43".
std::vector<std::string> all_keys();

// The trace of one case: text lines, one event per line. Runs on its own virtual clock, bus and
// sinks, in the calling thread; the process-wide services are restored afterwards.
std::string make_trace(const trace_case& c);

}  // namespace zr::traces
