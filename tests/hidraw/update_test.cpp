// One complete update of every family through the real hidapi backend on an emulated hidraw
// node: the restarts make the node vanish and come back on the testbed's clock.
#include <algorithm>

#include "catalogue/registry.hpp"
#include "device/result_codes.hpp"
#include "families.hpp"
#include "hidraw_fixture.hpp"
#include "procedures/device_handler.hpp"

namespace zr::testing {
namespace {

// Every device heard its commands through the node, in its framing's way.
void expect_traffic(const node_traffic& t, link_kind link, const std::string& node) {
  if (link == link_kind::report_framing) {
    EXPECT_GT(t.output_ioctls, 0) << node;
    EXPECT_EQ(t.writes, 0) << node;
  } else {
    EXPECT_GT(t.writes, 0) << node;
    EXPECT_GT(t.reads, 0) << node;
  }
}

class family_update : public hidraw_test, public ::testing::WithParamInterface<family_case> {};

TEST_P(family_update, RunsToTheEndThroughHidraw) {
  const family_case& c = GetParam();
  register_handlers();
  const device_handler* table = handler_for_key(c.key);
  ASSERT_TRUE(table && table->update_firmware);
  family_run run = c.prepare(bed, c.product_id);
  auto source = memory_source(run.container);

  ASSERT_EQ(table->update_firmware(c.product_id, &source), kOk) << log.text();

  EXPECT_TRUE(run.installed());
  EXPECT_TRUE(run.model->protocol_errors().empty());
  expect_traffic(bed.traffic("/dev/hidraw0"), c.link, "/dev/hidraw0");
  for (const other_device& d : run.others) {
    EXPECT_TRUE(d.model->protocol_errors().empty()) << d.node;
    expect_traffic(bed.traffic(d.node), d.link, d.node);
  }
  // The restart took the node away and brought it back.
  const auto events = bed.uevents();
  const auto removed = std::find(events.begin(), events.end(), "remove hidraw0");
  ASSERT_NE(removed, events.end());
  EXPECT_NE(std::find(removed, events.end(), "add hidraw0"), events.end());
}

INSTANTIATE_TEST_SUITE_P(Hidraw, family_update, ::testing::ValuesIn(family_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zr::testing
