// SPDX-License-Identifier: GPL-3.0-or-later
// The device link through the real hidapi backend on emulated hidraw nodes: discovery with its
// filters, each framing's exchange, busy and late answers, a vanished node, a node the user may
// not open, a kernel without HIDIOCSOUTPUT or HIDIOCGINPUT and a device that stalls them.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "device/result_codes.hpp"
#include "emulator/scripted_device.hpp"
#include "hidraw_fixture.hpp"
#include "support/link_exchanges.hpp"

namespace zr::testing {
namespace {

using emu::script_step;
using emu::scripted_device;

constexpr std::uint16_t kHeadset = 0x5410;
constexpr std::uint16_t kOtherVendor = 0x1209;

// The top-level collections the backend reports for a descriptor; hidapi 0.13 alone would list
// the nested vendor pair too.
struct descriptor_case {
  const char* name;
  std::vector<std::uint8_t> descriptor;
  std::vector<hid_usage_pair> expected;
};

// The descriptor's last byte ends a readable page and the next page is inaccessible, so a
// parser that looks one byte past the end faults.
class page_end_copy {
 public:
  explicit page_end_copy(const std::vector<std::uint8_t>& bytes) {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* m = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::runtime_error("mmap");
    base_ = static_cast<std::uint8_t*>(m);
    if (::mprotect(base_ + page_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect");
    data_ = base_ + page_ - bytes.size();
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  }
  ~page_end_copy() { ::munmap(base_, 2 * page_); }
  page_end_copy(const page_end_copy&) = delete;
  page_end_copy& operator=(const page_end_copy&) = delete;
  const std::uint8_t* data() const { return data_; }

 private:
  std::size_t page_ = 0;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
};

class descriptors : public ::testing::TestWithParam<descriptor_case> {};

TEST_P(descriptors, ListOnlyTopLevelCollectionsAndReadNothingPastTheEnd) {
  const auto& c = GetParam();
  const page_end_copy copy(c.descriptor);
  EXPECT_EQ(top_level_collections(copy.data(), c.descriptor.size()), c.expected);
}

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Hidraw, descriptors,
    ::testing::Values(
        descriptor_case{"vendor", vendor_descriptor(), {{0xFF00, 1}}},
        descriptor_case{"consumer", consumer_descriptor(), {{0x000C, 1}}},
        descriptor_case{"nested", nested_vendor_descriptor(), {{0x0001, 6}}},
        descriptor_case{
            "two_top_level", joined(consumer_descriptor(), vendor_descriptor()), {{0x000C, 1}, {0xFF00, 1}}},
        // A four-byte usage carries its own page.
        descriptor_case{"extended_usage", {0x0B, 0x01, 0x00, 0x00, 0xFF, 0xA1, 0x01, 0xC0}, {{0xFF00, 1}}},
        // A collection without a usage of its own names no pair; the usage of an input item is spent.
        descriptor_case{"usage_spent_by_main_item", {0x06, 0x00, 0xFF, 0x09, 0x01, 0x81, 0x02, 0xA1, 0x01, 0xC0}, {}},
        descriptor_case{"truncated", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1}, {}},
        // Nothing at all is no collection, and nothing is read.
        descriptor_case{"empty", {}, {}},
        // A long item is stepped over whole; one cut after its prefix ends the descriptor.
        descriptor_case{"long_item_skipped",
                        {0xFE, 0x02, 0x10, 0xA1, 0x01, 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0},
                        {{0xFF00, 1}}},
        descriptor_case{"long_item_cut", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xFE}, {}},
        // A stray End Collection does not push the next collection below the top level.
        descriptor_case{"stray_end_collection", joined({0xC0}, vendor_descriptor()), {{0xFF00, 1}}},
        // The last item may end exactly at the end of the descriptor.
        descriptor_case{"unterminated_collection", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01}, {{0xFF00, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Discovery: which nodes the four lookups take.
struct node_case {
  std::uint16_t vendor = kVendorId;
  std::uint16_t product = kHeadset;
  std::vector<std::uint8_t> descriptor = vendor_descriptor();
  bool descriptor_in_sysfs = true;
};

struct discovery_case {
  const char* name;
  std::vector<node_case> nodes;
  std::uint16_t any_product;  // find_any_product
  std::uint16_t looked_up;    // the product the lookups ask for
  int found_node;             // the node find_device_path names (-1: none)
  int listed;                 // list_device_paths
};

class discovery : public hidraw_test, public ::testing::WithParamInterface<discovery_case> {};

TEST_P(discovery, FiltersVendorProductAndTopLevelCollection) {
  const auto& c = GetParam();
  std::vector<std::string> paths;
  for (const node_case& n : c.nodes)
    paths.push_back(
        bed.add(model<scripted_device>(n.product, n.vendor), node_spec{n.descriptor, 0, 0, n.descriptor_in_sysfs}));

  EXPECT_EQ(find_any_product(), c.any_product);
  char path[kPathSize];
  std::memset(path, 'x', sizeof path);
  ASSERT_EQ(find_device_path(path, c.looked_up), c.found_node >= 0 ? 1 : 0);
  if (c.found_node >= 0) {
    EXPECT_STREQ(path, paths.at(static_cast<std::size_t>(c.found_node)).c_str());
  } else {
    EXPECT_EQ(path[0], 'x');  // untouched
  }
  EXPECT_EQ(list_device_paths(nullptr, c.looked_up), c.listed);
}

INSTANTIATE_TEST_SUITE_P(
    Hidraw, discovery,
    ::testing::Values(
        discovery_case{"vendor_collection", {{}}, kHeadset, kHeadset, 0, 1},
        discovery_case{"no_headset", {}, 0, kHeadset, -1, 0},
        // The consumer collection is the first hit of the scan, which takes any usage.
        discovery_case{
            "consumer_then_vendor", {{kVendorId, kHeadset, consumer_descriptor()}, {}}, kHeadset, kHeadset, 1, 1},
        discovery_case{
            "nested_vendor_collection", {{kVendorId, kHeadset, nested_vendor_descriptor()}}, kHeadset, kHeadset, -1, 0},
        discovery_case{"other_vendor_first", {{kOtherVendor, 0x7001}, {}}, kHeadset, kHeadset, 1, 1},
        discovery_case{"only_a_companion", {{kVendorId, 0x3220}}, 0, 0x3220, 0, 1},
        discovery_case{"two_headsets", {{}, {}}, kHeadset, kHeadset, 0, 2},
        // Without a descriptor in sysfs the node keeps what hidapi says: no usage.
        discovery_case{
            "descriptor_unreadable", {{kVendorId, kHeadset, vendor_descriptor(), false}}, kHeadset, kHeadset, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class link_exchange : public hidraw_test {
 protected:
  std::shared_ptr<scripted_device> plug(node_spec spec = {}) {
    auto d = model<scripted_device>(kHeadset);
    node = bed.add(d, std::move(spec));
    return d;
  }
  hid_handle open() { return open_product(kHeadset); }

  int report_exchange(hid_handle h, std::uint8_t code, std::uint8_t expected = 2) {
    return testing::report_exchange(h, code, last, expected);
  }
  int long_exchange(hid_handle h, std::uint8_t code) { return testing::long_exchange(h, code, last); }

  std::string node;
  std::vector<std::uint8_t> last;
};

TEST_F(link_exchange, ReportFramingSendsSetReportOutputAndGathersInputReports) {
  auto d = plug();
  d->script({script_step::final_answer({0x11, 0x22, 0x33})});
  d->faults().split_reports = 2;
  hid_handle h = open();
  ASSERT_NE(h, nullptr);

  ASSERT_EQ(report_exchange(h, 0x21, 5), kOk);
  current_hid().close(h);

  EXPECT_EQ(last[1], 5);
  EXPECT_EQ(last[2], 0x21);
  EXPECT_EQ(last[4], 0x11);
  EXPECT_EQ(last[6], 0x33);
  const node_traffic t = bed.traffic(node);
  EXPECT_EQ(t.output_ioctls, 1);
  EXPECT_EQ(t.writes, 0);  // never the interrupt pipe
  EXPECT_GE(t.input_ioctls, 2);
  ASSERT_EQ(d->received().size(), 1u);
  EXPECT_EQ(d->received()[0].kind, emu::framing::report);
  EXPECT_EQ(d->received()[0].bytes.size(), kReportSize);
  EXPECT_EQ(d->received()[0].bytes[1], 60);
}

// A kernel without HIDIOCSOUTPUT answers EINVAL (before 5.11) or ENOTTY; either way the handle
// writes its output reports from then on.
class output_fallback : public link_exchange, public ::testing::WithParamInterface<int> {};

TEST_P(output_fallback, KernelWithoutOutputIoctlFallsBackToWriteOncePerHandle) {
  auto d = plug(node_spec{vendor_descriptor(), 0, GetParam()});
  d->script({script_step::final_answer({0x01})});
  hid_handle h = open();
  ASSERT_NE(h, nullptr);

  EXPECT_EQ(report_exchange(h, 0x21, 3), kOk);
  EXPECT_EQ(report_exchange(h, 0x22, 3), kOk);
  current_hid().close(h);

  const node_traffic t = bed.traffic(node);
  EXPECT_EQ(t.refused_output_ioctls, 1);
  EXPECT_EQ(t.writes, 2);
  EXPECT_EQ(d->received().size(), 2u);
  EXPECT_NE(debug.text().find("has no HIDIOCSOUTPUT"), std::string::npos);
  EXPECT_EQ(count_of(debug.text(), "has no HIDIOCSOUTPUT"), 1);

  // A new handle asks the kernel again.
  h = open();
  EXPECT_EQ(report_exchange(h, 0x23, 3), kOk);
  current_hid().close(h);
  EXPECT_EQ(bed.traffic(node).refused_output_ioctls, 2);
}

INSTANTIATE_TEST_SUITE_P(Hidraw, output_fallback, ::testing::Values(EINVAL, ENOTTY),
                         [](const auto& info) { return std::string(info.param == EINVAL ? "einval" : "enotty"); });

// Any other refusal is the device's answer, not a missing ioctl: nothing goes down the interrupt
// pipe instead, and the next report asks the ioctl again.
TEST_F(link_exchange, StalledOutputReportIsAnErrorAndNotWritten) {
  auto d = plug(node_spec{vendor_descriptor(), 0, EPIPE});
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  std::uint8_t report[kReportSize] = {0x01, 60, 0x21};
  EXPECT_EQ(current_hid().set_output_report(h, report, sizeof report), kHidError);
  EXPECT_EQ(current_hid().set_output_report(h, report, sizeof report), kHidError);
  current_hid().close(h);

  const node_traffic t = bed.traffic(node);
  EXPECT_EQ(t.refused_output_ioctls, 2);
  EXPECT_EQ(t.writes, 0);
  EXPECT_TRUE(d->received().empty());
  EXPECT_EQ(debug.text().find("has no HIDIOCSOUTPUT"), std::string::npos);
}

// A kernel without either report ioctl (before 5.11): the handle writes its output reports and
// reads its input reports from the interrupt pipe, each said once.
class input_fallback : public link_exchange, public ::testing::WithParamInterface<int> {};

TEST_P(input_fallback, KernelWithoutReportIoctlsReadsInputReportsOncePerHandle) {
  auto d = plug(old_kernel_node({}, GetParam()));
  d->script({script_step::final_answer({0x11, 0x22, 0x33})});
  d->faults().split_reports = 2;
  hid_handle h = open();
  ASSERT_NE(h, nullptr);

  ASSERT_EQ(report_exchange(h, 0x21, 5), kOk) << log.text();
  EXPECT_EQ(last[1], 5);
  EXPECT_EQ(last[2], 0x21);
  EXPECT_EQ(last[4], 0x11);
  EXPECT_EQ(last[6], 0x33);
  ASSERT_EQ(report_exchange(h, 0x22, 5), kOk) << log.text();
  current_hid().close(h);

  node_traffic t = bed.traffic(node);
  EXPECT_EQ(t.refused_input_ioctls, 1);
  EXPECT_EQ(t.input_ioctls, 0);
  EXPECT_EQ(t.input_reads, 4);  // two reports per answer
  EXPECT_EQ(t.writes, 2);
  EXPECT_EQ(count_of(debug.text(), "has no HIDIOCGINPUT"), 1);

  h = open();
  EXPECT_EQ(report_exchange(h, 0x23, 5), kOk);
  current_hid().close(h);
  t = bed.traffic(node);
  EXPECT_EQ(t.refused_input_ioctls, 2);
  EXPECT_EQ(count_of(debug.text(), "has no HIDIOCGINPUT"), 2);
}

INSTANTIATE_TEST_SUITE_P(Hidraw, input_fallback, ::testing::Values(EINVAL, ENOTTY),
                         [](const auto& info) { return std::string(info.param == EINVAL ? "einval" : "enotty"); });

std::vector<std::uint8_t> input_report(std::uint8_t id, std::vector<std::uint8_t> data) {
  std::vector<std::uint8_t> r(kReportSize, 0);
  r[0] = id;
  r[1] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), r.begin() + 2);
  return r;
}

// What one request for input report 2 gives on the interrupt pipe, after the device has queued
// `others` reports of ID 3 (a button of another collection) and then its answer.
struct queued_case {
  const char* name;
  int others;
  bool answer_first;  // the first request takes the answer; otherwise it reads as nothing new
};

class fallback_queue : public link_exchange, public ::testing::WithParamInterface<queued_case> {};

TEST_P(fallback_queue, OnlyTheAskedReportIsTakenAndOthersAreDroppedWithinABound) {
  const queued_case& c = GetParam();
  auto d = plug(old_kernel_node());
  script_step s;
  for (int i = 0; i < c.others; ++i) s.raw.push_back(input_report(3, {0x01}));
  s.raw.push_back(input_report(2, {0x21, 0x00, 0x5A}));
  d->script({s});
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  std::uint8_t command[kReportSize] = {0x01, 60, 0x21};
  ASSERT_EQ(current_hid().set_output_report(h, command, sizeof command), static_cast<int>(kReportSize));

  std::uint8_t buf[kReportSize];
  auto ask = [&] {
    std::memset(buf, 0xEE, sizeof buf);
    buf[0] = 2;
    return current_hid().get_input_report(h, buf, sizeof buf);
  };
  EXPECT_EQ(ask(), static_cast<int>(kReportSize));
  EXPECT_EQ(buf[0], 2);
  if (c.answer_first) {
    EXPECT_EQ(buf[1], 3);
    EXPECT_EQ(buf[4], 0x5A);
  } else {
    // Nothing new: the report without data, and not a byte of the caller's buffer left.
    EXPECT_EQ(std::vector<std::uint8_t>(buf + 1, buf + kReportSize), std::vector<std::uint8_t>(kReportSize - 1, 0));
    EXPECT_EQ(ask(), static_cast<int>(kReportSize));
    EXPECT_EQ(buf[1], 3);
    EXPECT_EQ(buf[4], 0x5A);
  }
  // The dropped reports are gone, not kept for a later read.
  std::uint8_t rest[kReportSize];
  EXPECT_EQ(current_hid().read(h, rest, sizeof rest, 0), 0);
  current_hid().close(h);
  EXPECT_EQ(bed.traffic(node).input_reads, c.others + 1);
}

INSTANTIATE_TEST_SUITE_P(Hidraw, fallback_queue,
                         ::testing::Values(queued_case{"answer_alone", 0, true},
                                           queued_case{"after_one_other", 1, true},
                                           queued_case{"after_63_others", 63, true},
                                           queued_case{"after_64_others", 64, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The interrupt pipe is waited on for a short time on the process clock: an answer due within
// it is taken by the same request, a later one by a later request, and nothing is no data.
TEST_F(link_exchange, FallbackWaitsOnTheProcessClock) {
  struct timing_case {
    int answer_delay_ms;
    std::int64_t first_request_ms;  // the time the first request takes
    bool first_takes_it;
  };
  const int wait = hidapi_backend::kInputReportWaitMs;
  const timing_case cases[] = {
      {0, 0, true},
      {wait, wait, true},
      {wait + 1, wait, false},
      {3'000, wait, false},
  };
  for (const timing_case& c : cases) {
    SCOPED_TRACE(c.answer_delay_ms);
    auto d = plug(old_kernel_node());
    d->script({script_step::final_answer({0x42})});
    d->faults().answer_delay_ms[0x21] = c.answer_delay_ms;
    hid_handle h = current_hid().open(node);
    ASSERT_NE(h, nullptr);
    std::uint8_t command[kReportSize] = {0x01, 60, 0x21};
    ASSERT_EQ(current_hid().set_output_report(h, command, sizeof command), static_cast<int>(kReportSize));
    std::uint8_t buf[kReportSize] = {2};
    const std::int64_t start = bed.clock().now_ms();
    EXPECT_EQ(current_hid().get_input_report(h, buf, sizeof buf), static_cast<int>(kReportSize));
    EXPECT_EQ(bed.clock().now_ms() - start, c.first_request_ms);
    EXPECT_EQ(buf[1] != 0, c.first_takes_it);
    if (!c.first_takes_it) {
      bed.clock().sleep_ms(c.answer_delay_ms);
      buf[0] = 2;
      EXPECT_EQ(current_hid().get_input_report(h, buf, sizeof buf), static_cast<int>(kReportSize));
      EXPECT_EQ(buf[3], 0);
      EXPECT_EQ(buf[4], 0x42);
    }
    current_hid().close(h);
    bed.unplug(d);
  }
}

// A send_command_report that gets no answer still ends after its poll count, each poll now
// including the pipe's wait; a vanished node is gone at once on the fallback too.
TEST_F(link_exchange, FallbackTimesOutByItsPollsAndSeesAVanishedNode) {
  auto d = plug(old_kernel_node());
  d->faults().silent = true;
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(report_exchange(h, 0x21), kErrRead);
  EXPECT_NE(log.text().find("hid read input report timeout(100:100)"), std::string::npos) << log.text();
  // The 5 ms after the report, then 100 polls, each 2 ms on the pipe and the framing's 5 ms.
  EXPECT_EQ(elapsed_ms(), 5 + 100 * (2 + 5));

  bed.unplug(d);
  std::uint8_t buf[kReportSize] = {2};
  EXPECT_EQ(current_hid().get_input_report(h, buf, sizeof buf), kHidGone);
  current_hid().close(h);
}

// A refusal other than an unknown ioctl is the device's: no fallback, and the next request asks
// the kernel again.
TEST_F(link_exchange, StalledInputReportIsAnErrorAndNotRead) {
  node_spec spec;
  spec.input_ioctl_errno = EPIPE;
  plug(spec);
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  std::uint8_t buf[kReportSize] = {2};
  EXPECT_EQ(current_hid().get_input_report(h, buf, sizeof buf), kHidError);
  EXPECT_EQ(current_hid().get_input_report(h, buf, sizeof buf), kHidError);
  current_hid().close(h);
  EXPECT_EQ(bed.traffic(node).refused_input_ioctls, 2);
  EXPECT_EQ(bed.traffic(node).input_reads, 0);
  EXPECT_EQ(debug.text().find("has no HIDIOCGINPUT"), std::string::npos);
}

// No handle, no report: refused before the kernel is asked; closing or flushing no handle is
// nothing.
TEST_F(link_exchange, CallsWithoutAHandleOrAReportAreRefused) {
  plug();
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  std::uint8_t buf[kReportSize] = {0x01, 60, 0x21};
  EXPECT_EQ(current_hid().write(nullptr, buf, sizeof buf), kHidError);
  EXPECT_EQ(current_hid().read(nullptr, buf, sizeof buf, 0), kHidError);
  EXPECT_EQ(current_hid().set_output_report(nullptr, buf, sizeof buf), kHidError);
  EXPECT_EQ(current_hid().get_input_report(nullptr, buf, sizeof buf), kHidError);
  EXPECT_EQ(current_hid().set_output_report(h, nullptr, sizeof buf), kHidError);
  EXPECT_EQ(current_hid().set_output_report(h, buf, 0), kHidError);
  current_hid().flush_input(nullptr);
  current_hid().close(nullptr);
  current_hid().close(h);

  const node_traffic t = bed.traffic(node);
  EXPECT_EQ(t.output_ioctls + t.refused_output_ioctls + t.writes + t.input_ioctls, 0);
}

TEST_F(link_exchange, LongAndShortFramingsWriteAndReadWholeReports) {
  auto d = plug();
  d->script({script_step::final_answer({1, 2, 0, 0, 5})});
  d->faults().busy_answers = 2;
  hid_handle h = open();
  ASSERT_NE(h, nullptr);

  ASSERT_EQ(long_exchange(h, 0x01), kOk);
  EXPECT_EQ(last[3], 1);
  EXPECT_EQ(last[7], 5);
  EXPECT_EQ(bed.traffic(node).reads, 3);  // two busy answers, then the final one

  std::uint8_t command[kShortCommandSize] = {0x01, 0x01};
  std::uint8_t answer[kShortCommandSize] = {};
  ASSERT_EQ(exchange_short_command(h, command, answer), kOk);
  current_hid().close(h);

  ASSERT_EQ(d->received().size(), 2u);
  EXPECT_EQ(d->received()[0].bytes.size(), kLongCommandSize);
  EXPECT_EQ(d->received()[1].kind, emu::framing::short_command);
  EXPECT_EQ(bed.traffic(node).writes, 2);
  EXPECT_EQ(bed.traffic(node).output_ioctls, 0);
}

TEST_F(link_exchange, LateAnswerIsWaitedForOnTheProcessClock) {
  auto d = plug();
  d->script({script_step::final_answer({1})});
  d->faults().answer_delay_ms[0x01] = 3'000;
  hid_handle h = open();

  ASSERT_EQ(long_exchange(h, 0x01), kOk);
  current_hid().close(h);
  EXPECT_GE(elapsed_ms(), 3'000);
  EXPECT_LT(elapsed_ms(), 3'000 + hidapi_backend::kReadStepMs + 1);
}

TEST_F(link_exchange, SilentDeviceTimesOutAfterTheFramingsReadBound) {
  auto d = plug();
  d->faults().silent = true;
  hid_handle h = open();

  EXPECT_EQ(long_exchange(h, 0x01), kErrRead);
  EXPECT_EQ(elapsed_ms(), kFramingReadTimeoutMs);
  // No time at all is one look.
  std::uint8_t buf[kLongAnswerSize];
  EXPECT_EQ(current_hid().read(h, buf, sizeof buf, 0), 0);
  EXPECT_EQ(elapsed_ms(), kFramingReadTimeoutMs);
  current_hid().close(h);
}

TEST_F(link_exchange, BusyReportAnswersArePolledUntilFinal) {
  auto d = plug();
  script_step s = script_step::final_answer({0x42});
  s.busy_first = 3;
  d->script({s});
  hid_handle h = open();

  ASSERT_EQ(report_exchange(h, 0x30, 3), kOk);
  current_hid().close(h);
  EXPECT_EQ(last[3], 0);
  EXPECT_EQ(last[4], 0x42);
}

TEST_F(link_exchange, VanishedNodeFailsAtOnceAndIsGone) {
  auto d = plug();
  d->faults().disconnect_after_commands = 0;
  hid_handle h = open();
  ASSERT_NE(h, nullptr);

  EXPECT_EQ(report_exchange(h, 0x21), kErrRead);
  EXPECT_LT(elapsed_ms(), 500);
  std::uint8_t buf[kReportSize] = {2};
  EXPECT_EQ(current_hid().get_input_report(h, buf, sizeof buf), kHidGone);
  EXPECT_EQ(current_hid().read(h, buf, sizeof buf, 1'000), kHidGone);
  current_hid().close(h);

  EXPECT_EQ(find_device_path(nullptr, kHeadset), 0);
  EXPECT_EQ(bed.uevents(), (std::vector<std::string>{"add hidraw0", "remove hidraw0"}));
}

TEST_F(link_exchange, ReplugFollowsTheModelsClock) {
  auto d = plug();
  hid_handle before = open();
  ASSERT_NE(before, nullptr);
  bed.bus().replug_after(d.get(), 2'000);
  bed.sync();
  EXPECT_EQ(find_device_path(nullptr, kHeadset), 0);
  bed.clock().sleep_ms(1'999);
  EXPECT_EQ(find_device_path(nullptr, kHeadset), 0);
  bed.clock().sleep_ms(1);
  EXPECT_EQ(find_device_path(nullptr, kHeadset), 1);
  EXPECT_EQ(bed.uevents(), (std::vector<std::string>{"add hidraw0", "remove hidraw0", "add hidraw0"}));

  // A handle of the earlier appearance stays dead; a new one talks to the headset.
  std::uint8_t report[kReportSize] = {0x01, 60, 0x21};
  EXPECT_EQ(current_hid().set_output_report(before, report, sizeof report), kHidGone);
  current_hid().close(before);
  d->script({script_step::final_answer({1})});
  hid_handle h = open();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(long_exchange(h, 0x01), kOk);
  current_hid().close(h);
}

// A program started with its standard input closed is given descriptor 0 for the node.
TEST_F(link_exchange, NodeOpenedAsDescriptorZeroIsOpen) {
  auto d = plug();
  d->script({script_step::final_answer({0x01})});
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  ::close(0);
  hid_handle h = current_hid().open(node);
  const bool took_zero = ::fcntl(0, F_GETFD) >= 0;
  int r = kHidError;
  if (h) {
    r = report_exchange(h, 0x21, 3);
    current_hid().close(h);
  }
  ::dup2(saved, 0);
  ::close(saved);
  ASSERT_TRUE(took_zero);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(r, kOk);
  EXPECT_EQ(bed.traffic(node).output_ioctls, 1);
}

TEST_F(link_exchange, NodeWithoutPermissionIsNotFoundAndSaysWhy) {
  plug();
  bed.deny_access(node);
  int found = -1;
  hid_handle h = nullptr;
  as_unprivileged([&] {
    found = find_device_path(nullptr, kHeadset);
    h = current_hid().open(node);
  });
  EXPECT_EQ(found, 0);
  EXPECT_EQ(h, nullptr);
  EXPECT_NE(debug.text().find("no permission to open " + node), std::string::npos);
  // A node that is simply not there is no permission problem.
  debug.clear();
  EXPECT_EQ(current_hid().open("/dev/hidraw9"), nullptr);
  EXPECT_EQ(debug.text(), "");
}

}  // namespace
}  // namespace zr::testing
