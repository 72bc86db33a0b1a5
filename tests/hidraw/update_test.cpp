// SPDX-License-Identifier: GPL-3.0-or-later
// One complete update of every family through the real hidapi backend on an emulated hidraw
// node, on a current kernel and on one without the report ioctls: the restarts make the node
// vanish and come back on the testbed's clock.
#include <algorithm>
#include <tuple>

#include "catalogue/registry.hpp"
#include "device/result_codes.hpp"
#include "families.hpp"
#include "hidraw_fixture.hpp"
#include "procedures/device_handler.hpp"

namespace zr::testing {
namespace {

enum class kernel { current, without_report_ioctls };

// Every device heard its commands through the node, in its framing's way and the kernel's.
void expect_traffic(const node_traffic& t, link_kind link, kernel k, const std::string& node) {
  if (link == link_kind::long_framing) {
    EXPECT_GT(t.writes, 0) << node;
    EXPECT_GT(t.reads, 0) << node;
    EXPECT_EQ(t.refused_output_ioctls + t.refused_input_ioctls + t.input_reads, 0) << node;
  } else if (k == kernel::current) {
    EXPECT_GT(t.output_ioctls, 0) << node;
    EXPECT_GT(t.input_ioctls, 0) << node;
    EXPECT_EQ(t.writes + t.input_reads, 0) << node;
  } else {
    // Each handle asks each ioctl once, then writes and reads the interrupt pipe.
    EXPECT_GT(t.refused_output_ioctls, 0) << node;
    EXPECT_GT(t.refused_input_ioctls, 0) << node;
    EXPECT_GT(t.writes, 0) << node;
    EXPECT_GT(t.input_reads, 0) << node;
    EXPECT_EQ(t.output_ioctls + t.input_ioctls, 0) << node;
  }
}

class family_update : public hidraw_test, public ::testing::WithParamInterface<std::tuple<family_case, kernel>> {};

TEST_P(family_update, RunsToTheEndThroughHidraw) {
  const family_case& c = std::get<0>(GetParam());
  const kernel k = std::get<1>(GetParam());
  if (k == kernel::without_report_ioctls) bed.model_old_kernel();
  register_handlers();
  const device_handler* table = handler_for_key(c.key);
  ASSERT_TRUE(table && table->update_firmware);
  family_run run = c.prepare(bed, c.product_id);
  auto source = memory_source(run.container);

  ASSERT_EQ(table->update_firmware(c.product_id, &source), kOk) << log.text();

  EXPECT_TRUE(run.installed());
  EXPECT_TRUE(run.model->protocol_errors().empty());
  expect_traffic(bed.traffic("/dev/hidraw0"), c.link, k, "/dev/hidraw0");
  for (const other_device& d : run.others) {
    EXPECT_TRUE(d.model->protocol_errors().empty()) << d.node;
    expect_traffic(bed.traffic(d.node), d.link, k, d.node);
  }
  // The restart took the node away and brought it back.
  const auto events = bed.uevents();
  const auto removed = std::find(events.begin(), events.end(), "remove hidraw0");
  ASSERT_NE(removed, events.end());
  EXPECT_NE(std::find(removed, events.end(), "add hidraw0"), events.end());
}

INSTANTIATE_TEST_SUITE_P(Hidraw, family_update,
                         ::testing::Combine(::testing::ValuesIn(family_cases()),
                                            ::testing::Values(kernel::current, kernel::without_report_ioctls)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == kernel::current ? "" : "_old_kernel");
                         });

}  // namespace
}  // namespace zr::testing
