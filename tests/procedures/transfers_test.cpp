// SPDX-License-Identifier: GPL-3.0-or-later
// The shared image download and readers, and the checks the headset model makes on them.
#include <gtest/gtest.h>

#include <cstring>

#include "device/result_codes.hpp"
#include "emulator/scripted_device.hpp"
#include "families/zr/model/zr_headset.hpp"
#include "procedures/transfers.hpp"
#include "support/fixture.hpp"
#include "support/recording_hid.hpp"

namespace zr::testing {
namespace {

using emu::zr_headset;

class transfers_test : public procedure_test {
 protected:
  // The recorder is already installed here, so the handle is opened through it. If opening fails,
  // the assertion keeps the test body from running.
  void SetUp() override {
    headset = plug<zr_headset>(0x5420);
    headset->needs_download_mode = false;
    device = device_handle(open_product(0x5420));
    ASSERT_TRUE(device);
  }

  // Wraps the base fixture's bus and takes its place as the current backend, so that tests can
  // examine the raw writes and read lengths.
  testing_support::recording_hid wire{bus};
  scoped_hid_backend wire_guard{wire};
  std::shared_ptr<zr_headset> headset;
  // Declared last so that it is closed first, while the recorder and the bus still exist.
  device_handle device;
};

struct chunking_case {
  std::size_t length;
  int chunks;
  std::vector<std::uint64_t> progress;  // bytes sent after each chunk
  // Text expected after the initial 0%, with four backspaces before each new percentage.
  const char* percent_line;
};

class image_chunking : public transfers_test, public ::testing::WithParamInterface<chunking_case> {};

// Lengths sit on the edges of a chunk: 1019 bytes still fit in one, while 1020 need a second chunk
// for a single byte. An empty image sends only the start and the end, records no progress and
// stays at 0%.
TEST_P(image_chunking, SendsChunksOfAtMost1019BytesAndRepeatsTheLastOneToClose) {
  const chunking_case& c = GetParam();
  const auto image = pattern(c.length, 3);
  ASSERT_EQ(download_image(device.get(), 1, image.data(), image.size()), kOk);

  EXPECT_EQ(headset->images().at(1), image);
  EXPECT_EQ(headset->chunks_received(), c.chunks);
  EXPECT_TRUE(headset->protocol_errors().empty());
  // Start, chunks, end: every command is 1,023 bytes, each answer read as 67.
  ASSERT_EQ(wire.writes.size(), static_cast<std::size_t>(c.chunks + 2));
  for (const auto& w : wire.writes) EXPECT_EQ(w.size(), 1023u);
  for (std::size_t n : wire.read_lengths) EXPECT_EQ(n, 67u);
  // Byte 1 holds the command, and 0x07 is the one that ends the download.
  EXPECT_EQ(wire.writes.back()[1], 0x07);
  std::vector<transfer_record> expected;
  for (auto sent : c.progress) expected.push_back({1, sent, c.length});
  EXPECT_EQ(progress.records, expected);
  EXPECT_EQ(log_text(), std::string("      Preparing for download...done.\n      Progress:   0%") + c.percent_line +
                            "\n      Downloading complete\n");
}

// Percentages are rounded down, so 1019 of 1020 bytes show as 99%, and 100% appears only once the
// last byte is sent.
INSTANTIATE_TEST_SUITE_P(Lengths, image_chunking,
                         ::testing::Values(chunking_case{0, 0, {}, ""}, chunking_case{1, 1, {1}, "\b\b\b\b100%"},
                                           chunking_case{1019, 1, {1019}, "\b\b\b\b100%"},
                                           chunking_case{1020, 2, {1019, 1020}, "\b\b\b\b 99%\b\b\b\b100%"},
                                           chunking_case{2038, 2, {1019, 2038}, "\b\b\b\b 50%\b\b\b\b100%"}));

TEST_F(transfers_test, BusyAnswersAreReadThrough) {
  // A busy answer is not final: the download keeps reading until the real status comes, and the
  // image still arrives whole.
  headset->faults().busy_answers = 3;
  const auto image = pattern(3000, 4);
  EXPECT_EQ(download_image(device.get(), 0, image.data(), image.size()), kOk);
  EXPECT_EQ(headset->images().at(0), image);
}

TEST_F(transfers_test, ChunkThatStaysBusyFailsAtTheBound) {
  // Here the busy answers never end, so the limit on reading through them decides. The result is
  // kErrRead, as for silence, and not the code of a refused chunk.
  headset->headset_faults().busy_from_chunk = 1;
  const auto image = pattern(3000, 4);
  EXPECT_EQ(download_image(device.get(), 0, image.data(), image.size()), kErrRead);
  EXPECT_FALSE(headset->has_image(0));
}

TEST_F(transfers_test, UnansweredChunkFailsAfterTheReadBound) {
  headset->faults().silent_after_commands = 2;  // the start and the first chunk are answered
  const auto image = pattern(3000, 4);
  const std::int64_t t0 = clock.now_ms();
  EXPECT_EQ(download_image(device.get(), 0, image.data(), image.size()), kErrRead);
  // The wait lasts at least one read bound of 60 s but less than two, so the failed read is not
  // followed by a second full wait.
  EXPECT_GE(clock.now_ms() - t0, 60'000);
  EXPECT_LT(clock.now_ms() - t0, 2 * 60'000);
}

TEST_F(transfers_test, RefusedStartAndChunkHaveTheirOwnCodes) {
  headset->headset_faults().refuse_start_of_image = 0;
  const auto image = pattern(3000, 4);
  EXPECT_EQ(download_image(device.get(), 0, image.data(), image.size()), kErrUnsupportedCommand);
  EXPECT_EQ(progress.records.size(), 0u);
  headset->headset_faults().refuse_start_of_image = -1;
  // The refused chunk is set relative to what the model has counted so far, after the start
  // refusal is switched off with -1.
  headset->headset_faults().refuse_chunk = headset->chunks_received() + 1;
  EXPECT_EQ(download_image(device.get(), 0, image.data(), image.size()), kErrUnspecified);
  // The records cover both downloads. The refused start added none, so this one comes from the
  // second download.
  EXPECT_EQ(progress.records.size(), 1u);
}

// A chunk's answer too short to carry a status byte is refused, never taken for the success
// or the busy answer that came before it.
TEST(chunk_status_sentinel, AnswerWithoutStatusByteIsARefusedChunk) {
  virtual_clock clock;
  scoped_clock clock_guard{clock};
  emu::emulated_bus bus;
  testing_support::recording_hid wire(bus);
  scoped_hid_backend wire_guard{wire};
  capture_log_sink log;
  scoped_log_sink log_guard{log};

  std::vector<std::uint8_t> busy(kLongAnswerSize, 0);
  // Byte 2 carries the status. The two-byte answer below ends just before it, so nothing in that
  // answer can say success, busy or refused.
  busy[2] = 1;  // busy
  const std::vector<std::uint8_t> two_bytes = {0x01, 0x00};
  struct sentinel_case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> chunk_answers;
    int reads;  // the start's and the first chunk's
  };
  // A leftover status would show in the counts. After the start's success it would let a second
  // chunk go out, making three writes; after busy it would cause a fourth read.
  const sentinel_case cases[] = {
      {"short answer after the start's success", {two_bytes}, 2},
      {"short answer after busy", {busy, two_bytes}, 3},
  };
  for (const sentinel_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dev = std::make_shared<emu::scripted_device>(kVendorId, 0x5421);
    bus.plug(dev);
    emu::script_step chunk;
    chunk.raw = c.chunk_answers;
    // The first step accepts the start command, and the second gives the chunk its raw answers in
    // turn.
    dev->script({emu::script_step::final_answer(), chunk});
    device_handle h(open_product(0x5421));
    ASSERT_TRUE(h);
    // Drops whatever opening the device recorded, so the counts below cover the download alone.
    wire.clear();
    const auto image = pattern(3000, 5);
    const std::int64_t t0 = clock.now_ms();
    EXPECT_EQ(download_image(h.get(), 0, image.data(), image.size()), kErrUnspecified);
    EXPECT_EQ(wire.reads(), c.reads);
    EXPECT_EQ(wire.writes.size(), 2u);  // no second chunk, no end command
    // The short answer is judged at once, with no wait for a better one.
    EXPECT_EQ(clock.now_ms() - t0, 0);
    // The handle is closed before its device is unplugged, and the next case can then plug the
    // same product ID again.
    h.reset();
    bus.unplug(dev.get());
  }
}

TEST_F(transfers_test, PercentStaysRightBeyondTheIntRangeOfSentTimes100) {
  // 22 MiB is 23,068,672 bytes, and a hundred times that is 2,306,867,200, above the largest
  // 32-bit signed value of 2,147,483,647.
  const std::vector<std::uint8_t> image(22u << 20, 0x5A);  // 22 MiB: sent * 100 passes 2^31
  ASSERT_EQ(download_image(device.get(), 0, image.data(), image.size()), kOk);
  const std::string log = log_text();
  // A product that wrapped around would print a negative percentage, and nothing else in this log
  // contains a minus sign.
  EXPECT_EQ(log.find('-'), std::string::npos);
  EXPECT_NE(log.find("\b\b\b\b 99%\b\b\b\b100%"), std::string::npos);
  EXPECT_EQ(progress.records.back(), (transfer_record{0, image.size(), image.size()}));
}

TEST_F(transfers_test, ModelRefusesAChunkAfterAShortOneAndABadClosingCommand) {
  std::uint8_t cmd[kLongCommandSize] = {0x00, COMMAND_START_DOWNLOAD, 0};
  std::uint8_t answer[kLongAnswerSize];
  EXPECT_EQ(exchange_long_command(device.get(), cmd, answer), kErrUnsupportedCommand);  // not report 1
  cmd[0] = 0x01;
  ASSERT_EQ(exchange_long_command(device.get(), cmd, answer), kOk);
  cmd[1] = COMMAND_DOWNLOAD_DATA;
  cmd[2] = 0;
  // Ten bytes is less than a full chunk, which marks this chunk as the last; the model accepts no
  // data after it.
  cmd[3] = 10;
  ASSERT_EQ(exchange_long_command(device.get(), cmd, answer), kOk);
  EXPECT_EQ(exchange_long_command(device.get(), cmd, answer), kErrUnsupportedCommand);  // after a short chunk
  cmd[1] = COMMAND_END_DOWNLOAD;
  // The closing command has to repeat the last chunk, so a length of 11 after a chunk of 10 is
  // refused.
  cmd[3] = 11;
  EXPECT_EQ(exchange_long_command(device.get(), cmd, answer), kErrUnsupportedCommand);  // not the last chunk
  EXPECT_EQ(headset->protocol_errors().size(), 3u);
  // No valid closing command arrived, so the accepted chunk never becomes an image.
  EXPECT_FALSE(headset->has_image(0));
}

// A headset answers the command that restarts it before it drops off, however late the host
// reads that answer (on a real clock the read may fall into the next millisecond).
TEST_F(transfers_test, RestartingHeadsetDropsOffOnlyOnceItsAnswerIsRead) {
  headset->mode_switch_ms = 3'000;
  const std::uint8_t cmd[kLongCommandSize] = {0x01, COMMAND_DOWNLOAD_MODE};
  // Writing and reading separately, without exchange_long_command, lets the clock move between the
  // two.
  ASSERT_EQ(current_hid().write(device.get(), cmd, sizeof cmd), static_cast<int>(sizeof cmd));
  clock.advance(2);
  std::uint8_t answer[kLongAnswerSize] = {};
  ASSERT_EQ(current_hid().read(device.get(), answer, sizeof answer, 0), static_cast<int>(kLongAnswerSize));
  EXPECT_EQ(answer[2], kStatusDone);
  // Once the answer is read the headset is gone, although the handle is still open.
  EXPECT_EQ(current_hid().write(device.get(), cmd, sizeof cmd), kHidGone);
  device.reset();
  EXPECT_EQ(find_device_path(nullptr, 0x5420), 0);
  // Moves past the whole mode switch time, after which the product can be found again.
  clock.advance(3'000);
  EXPECT_EQ(find_device_path(nullptr, 0x5420), 1);
}

TEST_F(transfers_test, VersionTextFollowsTheKindAndTheBufferSize) {
  struct row {
    emu::version_bytes v;
    const char* text;
  };
  // The third byte selects the form: 0 gives only the build, 1 a release candidate, 2 a third
  // number, and an unlisted value such as 7 drops both the fourth and fifth bytes.
  const row rows[] = {{{1, 2, 0, 3, 45}, "v1.2build45"},
                      {{1, 2, 1, 3, 45}, "v1.2rc3build45"},
                      {{1, 2, 2, 3, 45}, "v1.2.3build45"},
                      {{1, 2, 7, 3, 45}, "v1.2"}};
  // The readers open the product themselves, so this handle is closed first and the count of open
  // handles must end at zero.
  device.reset();
  for (const row& r : rows) {
    headset->version = r.v;
    char buf[kTextSlotBufferSize];
    ASSERT_EQ(read_bt_version(0x5420, buf, sizeof buf), kOk);
    EXPECT_STREQ(buf, r.text);
  }
  // One byte longer than the size passed in, so the last '#' shows whether the reader writes past
  // its limit.
  char small[6];
  std::memset(small, '#', sizeof small);
  headset->version = rows[0].v;
  ASSERT_EQ(read_bt_version(0x5420, small, 5), kOk);
  EXPECT_STREQ(small, "v1.2");
  EXPECT_EQ(small[5], '#');
  EXPECT_EQ(read_bt_version(0x5421, small, 5), kErrDeviceNotFound);
  EXPECT_EQ(bus.open_handles(), 0);
}

TEST_F(transfers_test, AddressIsTwelveHexDigitsCutToTheBuffer) {
  device.reset();
  // Bytes below 0x10 and hex letters check that each byte gives two digits, with leading zeros and
  // in upper case.
  headset->address = {0x00, 0x1a, 0x7d, 0xda, 0x71, 0x0f};
  char buf[kTextSlotBufferSize];
  ASSERT_EQ(read_bt_address(0x5420, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "001A7DDA710F");

  char small[8];
  std::memset(small, '#', sizeof small);
  // Five bytes leave room for four digits and the terminator; the cut is not an error.
  ASSERT_EQ(read_bt_address(0x5420, small, 5), kOk);
  EXPECT_STREQ(small, "001A");
  EXPECT_EQ(small[5], '#');
  // A null buffer of size zero is accepted and still returns kOk.
  EXPECT_EQ(read_bt_address(0x5420, nullptr, 0), kOk);

  headset->headset_faults().refuse_command = COMMAND_GET_BT_ADDRESS;
  EXPECT_EQ(read_bt_address(0x5420, buf, sizeof buf), kErrUnsupportedCommand);
  EXPECT_EQ(read_bt_address(0x5421, buf, sizeof buf), kErrDeviceNotFound);
  EXPECT_EQ(bus.open_handles(), 0);
}

}  // namespace
}  // namespace zr::testing
