// SPDX-License-Identifier: GPL-3.0-or-later
// The 0x3120 mesh module on the long framing: its image download with a CRC per chunk and one
// for the whole image, the IM501 flag, its apply and restart, and what it refuses.
#include "families/mesh_long/model/mesh_long_headset.hpp"
#include "support/mesh_fixture.hpp"

#include <functional>
#include <string>

namespace zr::testing {
namespace {

using emu::mesh_long_module;

// Fixture with the module plugged straight onto the bus, so no headset has to wake it with 0x50
// first. Tests talk to it through h() and look at or change the model through the shared pointer,
// which the bus uses as well.
class long_module_test : public mesh_test {
 protected:
  void SetUp() override {
    module = std::make_shared<mesh_long_module>(kVendorId);
    bus.plug(module);
    handle = device_handle(open_product(emu::kMeshLongModuleId));
    ASSERT_TRUE(handle);
  }
  hid_handle h() const { return handle.get(); }

  std::shared_ptr<mesh_long_module> module;
  // Opened in SetUp for the module's first connection. It does not survive a restart or replug, so
  // tests that go past one open a second handle.
  device_handle handle;
};

// A size and the number of 58-byte chunks it needs, rounded up: 117 bytes is 58 + 58 + 1, so 3
// chunks, and 0 bytes needs none.
struct size_case {
  std::size_t size;
  int chunks;
};

class long_module_sizes : public long_module_test, public ::testing::WithParamInterface<size_case> {};

// Both images arrive whole at every chunk boundary, the empty one too (start, then 0x5B with
// CRC 0); only image 1 loads the voice-trigger processor.
TEST_P(long_module_sizes, ImagesArriveWholeInChunksOfFiftyEight) {
  const auto [size, chunks] = GetParam();
  for (int image : {0, 1}) {
    SCOPED_TRACE(image);
    const auto data = pattern(size, 30 + image);
    // The module's chunk count runs on across images, so each pass compares the difference from
    // here.
    const int before = module->chunks_received();
    ASSERT_EQ(send_mesh_image(h(), image, data), kOk);
    EXPECT_EQ(module->images().at(image), data);
    EXPECT_EQ(module->chunks_received() - before, chunks);
    // This relies on image 0 going first. The mesh image leaves the flag as it was, so in the
    // opposite order the flag would still be set from image 1 when image 0 is checked.
    EXPECT_EQ(module->im501_loaded, image == 1);
  }
  // Each chunk is followed by its own 0x5A CRC, and both images went to the same module, hence
  // twice the chunk count.
  EXPECT_EQ(module->chunk_crcs_received(), 2 * chunks);
  EXPECT_TRUE(module->protocol_errors().empty());
}

INSTANTIATE_TEST_SUITE_P(sizes, long_module_sizes,
                         ::testing::Values(size_case{0, 0}, size_case{1, 1}, size_case{57, 1}, size_case{58, 1},
                                           size_case{59, 2}, size_case{116, 2}, size_case{117, 3}));

// What the module refuses: each step gets a failing status (-2 from the exchange), and the
// image it was receiving is not kept.
struct refusal_case {
  const char* name;
  // Results of the earlier exchanges inside a case are dropped. A setup step that goes wrong shows
  // up only through the last status or the recorded error.
  std::function<int(hid_handle)> steps;  // the result of the last exchange
  const char* error;                     // the protocol error the module records
  // True only where the case first completes image 1, whose flag must outlive the refused step.
  bool im501_loaded = false;
};

// Exactly one full chunk. Sent alone as an image, its chunk CRC and its image CRC are the same
// value, which several cases below use.
const std::vector<std::uint8_t> kChunk = pattern(58, 40);
// Must stay below kChunk, because namespace-scope objects in a file are initialised in the order
// they are defined. The byte-order cases also need its high and low bytes to differ, or swapping
// them would change nothing.
const std::uint16_t kChunkCrc = crc16_xmodem(kChunk.data(), kChunk.size());

// Opens a download with 0x05, the image index being byte 2 of the command. Only 0 and 1 are
// accepted.
int start(hid_handle h, std::uint8_t image = 0) { return long_exchange(h, long_command(0x05, {image})); }

class long_module_refusals : public long_module_test, public ::testing::WithParamInterface<refusal_case> {};

// The status is the same for every refusal, so the recorded error text is what tells that the
// module refused for the intended reason and not for a slip in the setup steps.
TEST_P(long_module_refusals, RefusedStepIsAFailingStatusAndNoImageIsKept) {
  EXPECT_EQ(GetParam().steps(h()), kErrUnsupportedCommand);
  ASSERT_FALSE(module->protocol_errors().empty());
  EXPECT_EQ(module->protocol_errors().back(), GetParam().error);
  EXPECT_FALSE(module->has_image(0));
  EXPECT_EQ(module->im501_loaded, GetParam().im501_loaded);
  EXPECT_EQ(module->module_applies(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    steps, long_module_refusals,
    ::testing::Values(
        refusal_case{"image_two", [](hid_handle h) { return start(h, 2); }, "image start with byte 2 = 2"},
        refusal_case{"chunk_without_start",
                     [](hid_handle h) { return send_mesh_chunk(h, kChunk.data(), kChunk.size()); },
                     "data chunk without a start command"},
        refusal_case{"chunk_of_59",
                     [](hid_handle h) {
                       start(h);
                       const auto big = pattern(59, 1);
                       return send_mesh_chunk(h, big.data(), big.size());
                     },
                     "chunk length 59"},
        refusal_case{"second_chunk_before_the_first_crc",
                     [](hid_handle h) {
                       start(h);
                       send_mesh_chunk(h, kChunk.data(), kChunk.size());
                       return send_mesh_chunk(h, kChunk.data(), kChunk.size());
                     },
                     "chunk before the previous chunk's CRC"},
        refusal_case{"chunk_after_a_short_chunk",
                     [](hid_handle h) {
                       start(h);
                       send_mesh_chunk(h, kChunk.data(), 10);
                       // The 10-byte chunk gets its correct CRC, so the only thing wrong with the
                       // next chunk is that it follows one shorter than 58 bytes, which has to be
                       // the last of an image.
                       send_crc(h, 0x5A, crc16_xmodem(kChunk.data(), 10));
                       return send_mesh_chunk(h, kChunk.data(), kChunk.size());
                     },
                     "chunk after a short chunk"},
        refusal_case{"wrong_chunk_crc",
                     [](hid_handle h) {
                       start(h);
                       send_mesh_chunk(h, kChunk.data(), kChunk.size());
                       return send_crc(h, 0x5A, static_cast<std::uint16_t>(kChunkCrc ^ 1));
                     },
                     "chunk CRC mismatch"},
        refusal_case{"chunk_crc_high_byte_first",
                     [](hid_handle h) {
                       start(h);
                       send_mesh_chunk(h, kChunk.data(), kChunk.size());
                       // The two fields have opposite byte orders: the length 2 goes high byte
                       // first as 0x00, 0x02, while the CRC goes low byte first. Here only the CRC
                       // is swapped.
                       return long_exchange(h, long_command(0x5A, {0x00, 0x02, hi(kChunkCrc), lo(kChunkCrc)}));
                     },
                     "chunk CRC mismatch"},
        refusal_case{"chunk_crc_length_little_endian",
                     [](hid_handle h) {
                       start(h);
                       send_mesh_chunk(h, kChunk.data(), kChunk.size());
                       // The reverse of the case above: the CRC is in the right order and the
                       // length is swapped. The error names bytes 2 and 3, so the length is
                       // refused before the CRC can count.
                       return long_exchange(h, long_command(0x5A, {0x02, 0x00, lo(kChunkCrc), hi(kChunkCrc)}));
                     },
                     "chunk CRC with bytes 2, 3 = 2, 0"},
        refusal_case{"chunk_crc_without_a_chunk",
                     [](hid_handle h) {
                       start(h);
                       // Zero is the XMODEM CRC of no data, so the value itself would fit; the
                       // refusal is for the absent chunk.
                       return send_crc(h, 0x5A, 0);
                     },
                     "chunk CRC without a chunk"},
        refusal_case{"end_before_the_last_chunk_crc",
                     [](hid_handle h) {
                       start(h);
                       send_mesh_chunk(h, kChunk.data(), kChunk.size());
                       // The value is the right image CRC for this single chunk, which leaves the
                       // skipped 0x5A as the sole reason to refuse.
                       return send_crc(h, 0x5B, kChunkCrc);
                     },
                     "end of image before the last chunk's CRC"},
        refusal_case{"wrong_image_crc",
                     [](hid_handle h) {
                       start(h);
                       send_mesh_chunk(h, kChunk.data(), kChunk.size());
                       send_crc(h, 0x5A, kChunkCrc);
                       return send_crc(h, 0x5B, static_cast<std::uint16_t>(kChunkCrc + 1));
                     },
                     "image CRC mismatch"},
        refusal_case{"image_crc_high_byte_first",
                     [](hid_handle h) {
                       start(h);
                       send_mesh_chunk(h, kChunk.data(), kChunk.size());
                       send_crc(h, 0x5A, kChunkCrc);
                       return long_exchange(h, long_command(0x5B, {0x00, 0x02, hi(kChunkCrc), lo(kChunkCrc)}));
                     },
                     "image CRC mismatch"},
        refusal_case{"empty_image_with_a_crc_other_than_zero",
                     [](hid_handle h) {
                       start(h);
                       return send_crc(h, 0x5B, 0x1021);
                     },
                     "image CRC mismatch"},
        refusal_case{"apply_without_an_image", [](hid_handle h) { return long_exchange(h, long_command(0x08)); },
                     "apply without a mesh image"},
        refusal_case{"apply_after_only_image_one",
                     [](hid_handle h) {
                       // Image 1 completes and sets the flag, but an apply needs image 0.
                       send_mesh_image(h, 1, kChunk);
                       return long_exchange(h, long_command(0x08));
                     },
                     "apply without a mesh image", true},
        refusal_case{"apply_after_a_restarted_image",
                     [](hid_handle h) {
                       send_mesh_image(h, 0, kChunk);
                       // A new start discards the image already held, even though no chunk follows
                       // it.
                       start(h, 0);
                       return long_exchange(h, long_command(0x08));
                     },
                     "apply without a mesh image"},
        refusal_case{"report_id_two",
                     [](hid_handle h) {
                       auto c = long_command(0x01);
                       c[0] = 0x02;
                       return long_exchange(h, c);
                     },
                     "long command with report ID 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The module takes only the long framing. Code 0x01 is answered there, so the refusal here comes
// from the short form.
TEST_F(long_module_test, ShortCommandIsRefused) {
  std::vector<std::uint8_t> c(kShortCommandSize, 0);
  c[0] = 0x01;
  c[1] = 0x01;
  std::array<std::uint8_t, kShortAnswerSize> a{};
  EXPECT_EQ(exchange_short_command(h(), c.data(), a.data()), kErrUnsupportedCommand);
}

TEST_F(long_module_test, VersionAndIm501FlagFollowTheImages) {
  EXPECT_EQ(version_text(h()), "v1.4build3");
  long_answer a{};
  ASSERT_EQ(long_exchange(h(), long_command(0x47), &a), kOk);
  // Byte 3 of the 0x47 answer carries the IM501 flag.
  EXPECT_EQ(a[3], 0);

  ASSERT_EQ(send_mesh_image(h(), 1, pattern(100, 2)), kOk);
  ASSERT_EQ(long_exchange(h(), long_command(0x47), &a), kOk);
  EXPECT_EQ(a[3], 1);
  // The mesh image leaves the flag alone; a new IM501 image that fails clears it.
  ASSERT_EQ(send_mesh_image(h(), 0, pattern(100, 3)), kOk);
  ASSERT_EQ(long_exchange(h(), long_command(0x47), &a), kOk);
  EXPECT_EQ(a[3], 1);
  ASSERT_EQ(start(h(), 1), kOk);
  // No chunk was sent, so the image CRC should be 0 and 0x1234 fails. Image 1 and its flag are
  // lost, while image 0 stays.
  EXPECT_EQ(send_crc(h(), 0x5B, 0x1234), kErrUnsupportedCommand);
  ASSERT_EQ(long_exchange(h(), long_command(0x47), &a), kOk);
  EXPECT_EQ(a[3], 0);
  EXPECT_EQ(module->images().at(0), pattern(100, 3));
  EXPECT_FALSE(module->has_image(1));
}

// Faults the plan injects: a CRC rejected however right it is, an image that does not load.
TEST_F(long_module_test, InjectedFaultsEndTheDownloadOrLeaveIm501Unloaded) {
  // The index counts from 0. The 200 bytes make four chunks (58 * 3 + 26), the second CRC is
  // rejected and the sender stops, so the module has seen two CRCs.
  module->reject_chunk_crc = 1;
  EXPECT_EQ(send_mesh_image(h(), 1, pattern(200, 4)), kErrUnsupportedCommand);
  EXPECT_EQ(module->chunk_crcs_received(), 2);
  EXPECT_FALSE(module->has_image(1));
  EXPECT_FALSE(module->im501_loaded);
  // Injected rejections are not host mistakes, so they leave the protocol error list empty.
  EXPECT_TRUE(module->protocol_errors().empty());

  module->reject_image_crc = true;
  EXPECT_EQ(send_mesh_image(h(), 0, pattern(200, 5)), kErrUnsupportedCommand);
  EXPECT_FALSE(module->has_image(0));
  module->reject_image_crc = false;

  module->im501_fails_to_load = true;
  // The download itself succeeds and only 0x47 reveals the failed load. The chunk fault set above
  // is never reset, so this also relies on it not firing again.
  ASSERT_EQ(send_mesh_image(h(), 1, pattern(200, 6)), kOk);
  long_answer a{};
  ASSERT_EQ(long_exchange(h(), long_command(0x47), &a), kOk);
  EXPECT_EQ(a[3], 0);
  EXPECT_TRUE(module->protocol_errors().empty());

  module->faults().busy_answers = 2;
  ASSERT_EQ(long_exchange(h(), long_command(0x01), &a), kOk);
  // The exchange gets past the two busy answers to the real one: byte 4 is the 4 of v1.4build3.
  EXPECT_EQ(a[4], 4);
}

// The apply is answered, then the module is off the bus for its restart and comes back with
// the new version after module_restart_ms, which outlasts the host's 5 s sleep.
TEST_F(long_module_test, ApplyRestartsTheModuleWithItsNewVersion) {
  const auto image = pattern(150, 7);
  ASSERT_EQ(send_mesh_image(h(), 0, image), kOk);
  ASSERT_EQ(long_exchange(h(), long_command(0x08)), kOk);
  EXPECT_EQ(module->firmware(), image);
  // The module leaves 1 ms after the apply, which gives its answer time to arrive. The later
  // next_change counts from that departure, so it equals module_restart_ms exactly.
  EXPECT_EQ(next_change(emu::kMeshLongModuleId, 10), 1);
  EXPECT_EQ(long_exchange(h(), long_command(0x01)), kErrWrite);
  EXPECT_GT(module->module_restart_ms, 5'000);
  EXPECT_EQ(next_change(emu::kMeshLongModuleId, 20'000), module->module_restart_ms);
  device_handle again(open_product(emu::kMeshLongModuleId));
  EXPECT_EQ(version_text(again.get()), "v1.5build4");
  // A second apply needs a new image.
  EXPECT_EQ(long_exchange(again.get(), long_command(0x08)), kErrUnsupportedCommand);
  EXPECT_EQ(module->module_applies(), 1);
}

TEST_F(long_module_test, ModuleThatNeverReturnsStaysAway) {
  module->headset_faults().never_returns = true;
  ASSERT_EQ(send_mesh_image(h(), 0, pattern(10, 8)), kOk);
  ASSERT_EQ(long_exchange(h(), long_command(0x08)), kOk);
  EXPECT_EQ(next_change(emu::kMeshLongModuleId, 10), 1);
  clock.advance(600'000);
  EXPECT_FALSE(present(emu::kMeshLongModuleId));
  // Ten minutes on, the module still counts as restarting, not as unplugged.
  EXPECT_TRUE(module->restarting());
}

TEST_F(long_module_test, LateAnswerIsWaitedFor) {
  module->faults().every_answer_delay_ms = 300;
  const std::int64_t t0 = clock.now_ms();
  EXPECT_EQ(version_text(h()), "v1.4build3");
  // The clock is virtual, so the wait is exactly the answer's delay, with no tolerance needed.
  EXPECT_EQ(clock.now_ms() - t0, 300);
}

TEST_F(long_module_test, LateAnswerDiesWithItsConnection) {
  module->faults().every_answer_delay_ms = 300;
  const auto c = long_command(0x01);
  // Written without a read, so the answer is still pending when the connection goes.
  ASSERT_EQ(current_hid().write(h(), c.data(), c.size()), static_cast<int>(c.size()));
  bus.replug_after(module.get(), 100);
  // Runs past both the 100 ms replug and the 300 ms at which the answer was due, so an answer
  // carried over to the new connection would already be queued for the zero-timeout read.
  clock.advance(500);
  device_handle again(open_product(emu::kMeshLongModuleId));
  ASSERT_TRUE(again);
  long_answer a{};
  EXPECT_EQ(current_hid().read(again.get(), a.data(), a.size(), 0), 0);
}

}  // namespace
}  // namespace zr::testing
