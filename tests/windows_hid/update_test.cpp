// SPDX-License-Identifier: GPL-3.0-or-later
// One complete update of every family through the real Windows backend, each device on
// interfaces of its framing's report lengths; the restarts take the devices away and bring
// them back on the fake's clock. And an update whose headset is pulled halfway.
#include <map>
#include <string>
#include <vector>

#include "catalogue/registry.hpp"
#include "device/result_codes.hpp"
#include "emulator/family_model.hpp"
#include "procedures/device_handler.hpp"
#include "windows_hid_fixture.hpp"

namespace zr::testing {
namespace {

using emu::link_kind;

struct family_case {
  const char* name;
  const emu::testbed_row* row;
};

const std::vector<family_case>& family_cases() {
  static const std::vector<family_case> cases = [] {
    std::vector<family_case> out;
    for (const family* f : all_families())
      if (const emu::family_model* m = emu::model_of(*f))
        for (const emu::testbed_row& row : m->testbed) out.push_back({row.name, &row});
    return out;
  }();
  return cases;
}

report_lengths lengths_of(link_kind link) {
  return link == link_kind::report_framing ? kReportFramingLengths : kLongFramingLengths;
}

// Every device heard its commands in its framing's way.
void expect_traffic(const interface_traffic& t, link_kind link, const std::string& path) {
  if (link == link_kind::long_framing) {
    EXPECT_GT(t.writes, 0) << path;
    EXPECT_GT(t.reads, 0) << path;
    EXPECT_EQ(t.output_reports + t.input_reports, 0) << path;
  } else {
    EXPECT_GT(t.output_reports, 0) << path;
    EXPECT_GT(t.input_reports, 0) << path;
    EXPECT_EQ(t.writes, 0) << path;
  }
  EXPECT_EQ(t.refused_writes, 0) << path;
}

class family_update : public windows_hid_test, public ::testing::WithParamInterface<family_case> {
 protected:
  emu::testbed_run prepare(const family_case& c, std::string& headset_path) {
    fake_socket socket(hid);
    emu::testbed_run run = c.row->prepare(socket, c.row->product_id);
    hid.set_lengths(run.model.get(), lengths_of(c.row->link));
    for (const emu::other_device& d : run.others) hid.set_lengths(d.model.get(), lengths_of(d.link));
    char path[kPathSize] = {};
    find_device_path(path, c.row->product_id);
    headset_path = path;
    return run;
  }
};

TEST_P(family_update, RunsToTheEndThroughTheWindowsBackend) {
  const family_case& c = GetParam();
  register_handlers();
  const device_handler* table = handler_for_key(c.row->key);
  ASSERT_TRUE(table && table->update_firmware);
  std::string headset;
  emu::testbed_run run = prepare(c, headset);
  ASSERT_FALSE(headset.empty());
  auto source = memory_source(run.container);

  ASSERT_EQ(table->update_firmware(c.row->product_id, &source), kOk) << log.text();

  EXPECT_TRUE(run.installed());
  EXPECT_TRUE(run.model->protocol_errors().empty());
  expect_traffic(hid.traffic(headset), c.row->link, headset);
  for (const emu::other_device& d : run.others) {
    EXPECT_TRUE(d.model->protocol_errors().empty()) << d.node;
    expect_traffic(hid.traffic(d.node), d.link, d.node);
  }
}

INSTANTIATE_TEST_SUITE_P(WindowsHid, family_update, ::testing::ValuesIn(family_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The headset pulled in the middle of the transfer: the update fails, never waits without end,
// and leaves no handle open.
TEST_F(windows_hid_test, HeadsetPulledHalfwayFailsTheUpdate) {
  register_handlers();
  const family_case* zr_case = nullptr;
  for (const family_case& c : family_cases())
    if (std::string(c.name) == "zr") zr_case = &c;
  ASSERT_NE(zr_case, nullptr);
  fake_socket socket(hid);
  emu::testbed_run run = zr_case->row->prepare(socket, zr_case->row->product_id);
  run.model->faults().disconnect_after_commands = 6;
  auto source = memory_source(run.container);

  EXPECT_NE(handler_for_key(zr_case->row->key)->update_firmware(zr_case->row->product_id, &source), kOk);
  EXPECT_FALSE(run.installed());
  EXPECT_EQ(find_device_path(nullptr, zr_case->row->product_id), 0);
}

}  // namespace
}  // namespace zr::testing
