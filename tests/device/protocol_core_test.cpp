// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/exchange.hpp"
#include "device/image_send.hpp"
#include "device/reconnect.hpp"
#include "device/result_codes.hpp"
#include "link_fixture.hpp"

namespace zr::test {
namespace {

using emu::script_step;

// The same answers give each family the code its procedure names: the codes are the caller's.
TEST_F(LinkTest, FileExchangeGivesEachCaseTheCallersCode) {
  std::vector<std::uint8_t> busy(kLongAnswerSize, 0);
  busy[2] = kStatusBusy;
  script_step busy_then_silence;
  busy_then_silence.raw = {busy};
  const script_step refused = script_step::final_answer({}, 3);

  struct row {
    const char* name;
    exchange_codes codes;
    script_step step;
    int rc;
  };
  const row rows[] = {
      {"command refused", kCommandCodes, refused, kErrUnsupportedCommand},
      {"command re-read empty", kCommandCodes, busy_then_silence, kErrUnsupportedCommand},
      {"chunk refused", kChunkCodes, refused, kErrUnspecified},
      {"chunk re-read empty", kChunkCodes, busy_then_silence, kErrUnspecified},
      {"read-checked chunk re-read empty", {kErrUnspecified, kErrRead}, busy_then_silence, kErrRead},
      {"busy read once", {kErrUnspecified, kErrRead, false}, busy_then_silence, kErrUnspecified},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto dev = plug_scripted();
    dev->script({r.step});
    device_handle h(open_product(kZr1));
    spy_.clear();
    std::uint8_t cmd[kLongCommandSize] = {0x01, COMMAND_DOWNLOAD_DATA};
    std::uint8_t answer[kLongAnswerSize] = {};
    EXPECT_EQ(exchange_file_command(h.get(), file_framing::long_command, cmd, answer, r.codes), r.rc);
    EXPECT_EQ(spy_.reads(), r.codes.reread_busy && r.step.raw.size() ? 2 : 1);
    h.reset();
    bus_.unplug(dev.get());
  }
}

// A plan whose chunks would not fit its framing's payload is refused before anything is sent;
// the largest chunk that fits goes as one command.
TEST_F(LinkTest, ImageSendRefusesAChunkBeyondTheFramingsPayload) {
  struct row {
    image_framing framing;
    std::size_t payload;
  };
  for (const row& r : {row{image_framing::long_command, 1019}, row{image_framing::short_command, 61},
                       row{image_framing::report, 58}}) {
    SCOPED_TRACE(r.payload);
    auto dev = plug_scripted();
    dev->script({script_step::final_answer({0, 0})});
    device_handle h(open_product(kZr1));
    const std::vector<std::uint8_t> image(r.payload, 0x5A);
    const image_plan too_large{.framing = r.framing, .chunk_size = r.payload + 1};
    EXPECT_EQ(send_image(h.get(), too_large, image.data(), image.size()), kErrInvalidParameter);
    EXPECT_TRUE(dev->received().empty());
    if (r.framing != image_framing::report) {
      const image_plan fits{.framing = r.framing, .chunk_size = r.payload};
      EXPECT_EQ(send_image(h.get(), fits, image.data(), image.size()), kOk);
      ASSERT_EQ(dev->received().size(), 3u);  // start, one chunk, end
      EXPECT_EQ(dev->received()[1].bytes[3], r.payload & 0xFF);
    }
    h.reset();
    bus_.unplug(dev.get());
  }
}

// A report-framing chunk whose acknowledgement never comes is a failed read, not a chunk with
// another CRC.
TEST_F(LinkTest, ReportChunkWithoutAcknowledgementIsAFailedRead) {
  auto dev = plug_scripted();
  script_step silence;
  silence.silent = true;
  dev->script({script_step::final_answer(), silence});
  device_handle h(open_product(kZr1));
  const image_plan plan{.framing = image_framing::report,
                        .chunk_size = 58,
                        .chunk_codes = {kErrUnspecified, kErrRead, false},
                        .crc = [](const std::uint8_t*, std::size_t) -> std::uint16_t { return 0; },
                        .start_timeout_ms = 500,
                        .end_timeout_ms = 500};
  const std::uint8_t image[4] = {1, 2, 3, 4};
  EXPECT_EQ(send_image(h.get(), plan, image, sizeof image), kErrRead);
  EXPECT_EQ(dev->received().size(), 2u);
  EXPECT_NE(log_.text().find("hid read input report timeout(1000:1000)"), std::string::npos);
}

// The restart wait: a refused restart command ends it before the device is let go, unless the
// device may leave before answering; then the drop time, and the device opened again.
TEST_F(LinkTest, RestartAndReconnect) {
  auto dev = plug_scripted();
  dev->script({script_step::final_answer({}, 3)});
  device_handle h(open_product(kZr1));
  EXPECT_EQ(restart_and_reconnect(h, kZr1, file_framing::long_command, ENTER_LOADER_MODE, 5000),
            kErrUnsupportedCommand);
  EXPECT_TRUE(h);
  EXPECT_EQ(now_ms(), 0);

  EXPECT_EQ(restart_and_reconnect(h, kZr1, file_framing::long_command, ENTER_LOADER_MODE, 5000, true), kOk);
  EXPECT_TRUE(h);
  EXPECT_EQ(now_ms(), 5000);
  EXPECT_EQ(log_.text(), "");

  // A device that stays away: 115 polls, a "." and 1 s after each.
  bus_.unplug(dev.get());
  int dropped_at = -1;
  EXPECT_EQ(reconnect_after_restart(h, kZr1, 2000, [&] { dropped_at = static_cast<int>(now_ms()); }),
            kErrDeviceNotFound);
  EXPECT_FALSE(h);
  EXPECT_EQ(dropped_at, 7000);
  EXPECT_EQ(now_ms(), 7000 + kReconnectPolls * kPollIntervalMs);
  EXPECT_EQ(log_.text(), std::string(kReconnectPolls, '.'));
}

}  // namespace
}  // namespace zr::test
