// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One complete update per family whose procedure is built: the rows of every family's model
// entry (emulator/family_model.hpp), each plugging its models on the testbed. A new family is
// reached once it has an entry.
#include <memory>
#include <string>
#include <vector>

#include "catalogue/registry.hpp"
#include "emulator/family_model.hpp"
#include "hidraw_testbed.hpp"

namespace zr::testing {

using emu::link_kind;
using emu::other_device;
using family_run = emu::testbed_run;

struct family_case {
  const char* name;
  const char* key;  // the handler table
  std::uint16_t product_id;
  link_kind link;  // how its commands travel
  const emu::testbed_row* row;
  family_run prepare(hidraw_testbed& bed, std::uint16_t pid) const;
};

// The testbed as the entries plug on it: each device gets a node.
class testbed_socket final : public emu::device_socket {
 public:
  explicit testbed_socket(hidraw_testbed& bed) : bed_(bed) {}
  std::string plug(const std::shared_ptr<emu::emulated_device>& device) override { return bed_.add(device); }
  std::string watch(const std::shared_ptr<emu::emulated_device>& device) override { return bed_.watch(device); }

 private:
  hidraw_testbed& bed_;
};

inline family_run family_case::prepare(hidraw_testbed& bed, std::uint16_t pid) const {
  testbed_socket socket(bed);
  return row->prepare(socket, pid);
}

inline const std::vector<family_case>& family_cases() {
  static const std::vector<family_case> cases = [] {
    std::vector<family_case> out;
    for (const family* f : all_families())
      if (const emu::family_model* m = emu::model_of(*f))
        for (const emu::testbed_row& row : m->testbed)
          out.push_back({row.name, row.key, row.product_id, row.link, &row});
    return out;
  }();
  return cases;
}

}  // namespace zr::testing
