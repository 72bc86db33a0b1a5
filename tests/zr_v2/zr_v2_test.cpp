// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR-V2 family's update (hd_20 .. hd_27) and its readers against the emulated headset and
// mesh module, on virtual time.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/registry.hpp"
#include "device/exchange.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "families/zr_v2/model/zr_v2_headset.hpp"
#include "families/zr_v2/zr_v2_update.hpp"
#include "procedures/container_check.hpp"
#include "procedures/transfers_v2.hpp"
#include "support/fixture.hpp"
#include "support/recording_hid.hpp"

namespace zr::testing {
namespace {

using emu::zr_v2_headset;

// The three product IDs cover both paths: 0x3350 and 0x3360 have no mesh module, so their update
// has no mesh step, while 0x3150 is paired with the module 0x3160 and goes through mesh mode
// first.
constexpr std::uint16_t kZr1v2 = 0x3350;
constexpr std::uint16_t kZr2v2 = 0x3360;
constexpr std::uint16_t kMeshProduct = 0x3150;

// Base of the suites below. It supplies emulated headsets with known versions and two images of
// different lengths, so an image stored in the wrong device cannot pass the comparisons.
class zr_v2_test : public procedure_test {
 protected:
  // Registration comes first because several tests fetch their functions through handler_for_key.
  void SetUp() override { register_handlers(); }

  // Plugs in a headset whose minor version goes from 2 to 3 once an update takes effect, so
  // reading 3 afterwards shows that the new image was applied and not merely transferred.
  std::shared_ptr<zr_v2_headset> headset(std::uint16_t pid) {
    auto h = plug<zr_v2_headset>(pid);
    h->version = {1, 2, 0, 0, 5};
    h->version_after_update = {1, 3, 0, 0, 7};
    return h;
  }

  // Calls the procedure directly, without the handler table. The container has to stay alive for
  // the whole call, which the reference parameter guarantees even when a temporary is passed.
  int update(std::uint16_t pid, const std::vector<std::uint8_t>& container) {
    auto source = memory_source(container);
    return update_firmware_v2(pid, &source);
  }

  // 3000 bytes make three chunks of the flagged transfer: 1019, 1019 and 962. Faults set on chunk
  // 1 therefore strike while data is still to come.
  std::vector<std::uint8_t> bt = pattern(3000, 1);
  // 700 bytes make twelve chunks of the short transfer: eleven of 61 bytes and one of 29.
  std::vector<std::uint8_t> mesh_image = pattern(700, 2);
};

struct key_case {
  const char* key;
  std::uint16_t pid;
  std::uint16_t module;  // 0: no mesh step
};

class zr_v2_members : public zr_v2_test, public ::testing::WithParamInterface<key_case> {};

// Every key's slot 6, with the mesh products that take the mesh step and products that do not.
TEST_P(zr_v2_members, UpdatesTheHeadsetAndItsMeshModuleEndToEnd) {
  const key_case c = GetParam();
  auto h = headset(c.pid);
  // Checks that the emulator and the parameter agree about the module before h->mesh is
  // dereferenced further down.
  ASSERT_EQ(h->mesh != nullptr, c.module != 0);
  auto container = two_image_container(c.pid, bt, mesh_image);
  auto source = memory_source(container);

  const device_handler* table = handler_for_key(c.key);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->update_firmware, nullptr);
  // Goes through the function pointer in the key's table, so a key registered with the wrong
  // update function fails here even if the procedure itself works.
  ASSERT_EQ(table->update_firmware(c.pid, &source), kOk);

  EXPECT_EQ(h->images().at(0), bt);
  EXPECT_EQ(h->version.minor, 3);
  EXPECT_EQ(h->last_result(), 1);
  EXPECT_FALSE(h->mesh_mode());
  EXPECT_TRUE(h->protocol_errors().empty());
  EXPECT_EQ(bus.open_handles(), 0);
  const std::string log = log_text();
  if (c.module) {
    EXPECT_EQ(h->mesh->product_id(), c.module);
    EXPECT_EQ(h->mesh->firmware(), mesh_image);
    EXPECT_EQ(h->mesh->version.minor, 1);
    EXPECT_EQ(h->mesh->pings(), 1);
    EXPECT_TRUE(h->mesh->protocol_errors().empty());
    const std::string order[] = {"  Updating mesh firmware...\n",
                                 "    Downloading mesh firmware...\n",
                                 "    Applying firmware...",
                                 "done\n",
                                 "  Downloading...\n",
                                 "    Downloading BT firmware...\n",
                                 "  Applying firmware...",
                                 "done\n"};
    // The search position is carried from line to line, which is what checks the order. It also
    // keeps similar lines apart: "  Applying firmware..." is contained in the mesh step's more
    // deeply indented line, and "done\n" occurs twice, so a search from the start would accept the
    // wrong one.
    std::size_t at = 0;
    for (const auto& line : order) {
      at = log.find(line, at);
      ASSERT_NE(at, std::string::npos) << line;
    }
  } else {
    EXPECT_EQ(log.find("  Updating mesh firmware...\n"), std::string::npos);
    EXPECT_EQ(h->restarts(), 1);
  }
  // One such line per transferred image: the module's and the headset's, or the headset's alone.
  EXPECT_EQ(count_of(log, "      Downloading complete\n"), c.module ? 2 : 1);
}

// Products 0x3150 and 0x3161 share the module 0x3160, while 0x6500 and 0x6510 have one each. hd_25
// appears three times because its table serves several products, none with a module.
INSTANTIATE_TEST_SUITE_P(keys, zr_v2_members,
                         ::testing::Values(key_case{"hd_20", kMeshProduct, 0x3160}, key_case{"hd_21", 0x3161, 0x3160},
                                           key_case{"hd_22", 0x6500, 0x6501}, key_case{"hd_23", 0x6510, 0x6511},
                                           key_case{"hd_24", 0x3400, 0}, key_case{"hd_25", kZr1v2, 0},
                                           key_case{"hd_25", kZr2v2, 0}, key_case{"hd_25", 0x3370, 0},
                                           key_case{"hd_26", 0x3410, 0}, key_case{"hd_27", 0x3420, 0}));

// Chunk boundaries of both transfers: the model refuses a short chunk that is not flagged last,
// a flagged chunk followed by more, and a verify before the flagged chunk.
TEST_F(zr_v2_test, ImagesOfEveryBoundaryLengthArriveWhole) {
  // Lengths around the 1019-byte chunk: empty, a single byte, exactly one chunk, one byte over
  // (1019 + 1), and exactly two chunks.
  for (std::size_t bt_size :
       {std::size_t{0}, std::size_t{1}, std::size_t{1019}, std::size_t{1020}, std::size_t{2038}}) {
    // The same edges for the module's 61-byte chunks: empty, one byte short, exactly full, 61 + 1,
    // and 2 * 61. An empty block still counts as a block, and its update succeeds with an empty
    // image.
    for (std::size_t mesh_size :
         {std::size_t{0}, std::size_t{60}, std::size_t{61}, std::size_t{62}, std::size_t{122}}) {
      SCOPED_TRACE(::testing::Message() << bt_size << " / " << mesh_size);
      auto h = headset(kMeshProduct);
      const auto image = pattern(bt_size, 5);
      const auto module_image = pattern(mesh_size, 6);
      EXPECT_EQ(update(kMeshProduct, two_image_container(kMeshProduct, image, module_image)), kOk);
      EXPECT_EQ(h->images().at(0), image);
      EXPECT_EQ(h->mesh->firmware(), module_image);
      EXPECT_TRUE(h->protocol_errors().empty());
      EXPECT_TRUE(h->mesh->protocol_errors().empty());
      // The next round plugs in a new headset with the same product ID, so this one has to leave
      // the bus or two would answer to that ID.
      bus.unplug(h.get());
    }
  }
}

TEST_F(zr_v2_test, FlaggedTransferMarksTheLastFullChunkAndVerifyRepeatsIt) {
  auto h = headset(kZr1v2);
  testing_support::recording_hid wire(bus);
  // Declared before the device handle so that it is destroyed after it: the handle closes while
  // the recorder is still the active backend.
  scoped_hid_backend wire_guard(wire);
  // An exact multiple of the chunk size leaves no short chunk to reveal the end, so only the
  // command code can mark the second chunk as the last.
  const auto image = pattern(2 * 1019, 7);
  device_handle device(open_product(kZr1v2));
  ASSERT_EQ(download_flagged_image(device.get(), image.data(), image.size()), kOk);

  ASSERT_EQ(wire.writes.size(), 4u);  // start, two chunks, verify
  EXPECT_EQ(wire.writes[1][1], COMMAND_DOWNLOAD_DATA);
  EXPECT_EQ(wire.writes[2][1], COMMAND_DOWNLOAD_DATA_LAST);
  // The length is sent high byte first: 1019 is 0x3FB, giving 3 here and 0xFB in the next byte.
  EXPECT_EQ(wire.writes[2][2], 1019 >> 8);
  EXPECT_EQ(wire.writes[2][3], 1019 & 0xFF);
  EXPECT_EQ(wire.writes[3][1], COMMAND_VERIFY);
  // Compared from byte 2 on, because byte 1 holds the command and must differ; length and data
  // have to match the last chunk.
  EXPECT_TRUE(std::equal(wire.writes[3].begin() + 2, wire.writes[3].end(), wire.writes[2].begin() + 2));
  EXPECT_EQ(progress.records.back(), (transfer_record{0, image.size(), image.size()}));
}

TEST_F(zr_v2_test, ShortTransferSendsEveryChunkAsPlainData) {
  auto h = headset(kMeshProduct);
  // The module is put on the bus directly, so the transfer is tested without the headset's switch
  // to mesh mode.
  bus.plug(h->mesh);
  testing_support::recording_hid wire(bus);
  scoped_hid_backend wire_guard(wire);
  const auto image = pattern(62, 8);
  device_handle module(open_product(0x3160));
  ASSERT_EQ(download_short_image(module.get(), image.data(), image.size()), kOk);

  ASSERT_EQ(wire.writes.size(), 4u);
  for (int i : {1, 2}) {
    EXPECT_EQ(wire.writes[i].size(), kShortCommandSize);
    EXPECT_EQ(wire.writes[i][1], COMMAND_DOWNLOAD_DATA);
  }
  // 62 bytes split into 61 and 1. Both commands have the same size on the wire, so the length byte
  // alone tells how much of the second one is data.
  EXPECT_EQ(wire.writes[1][3], 61);
  EXPECT_EQ(wire.writes[2][3], 1);
  EXPECT_EQ(h->mesh->images().at(0), image);
}

TEST_F(zr_v2_test, MeshVerifyRefusedPrintsItsLine) {
  auto h = headset(kMeshProduct);
  // 0x07 is the verify command. Its refusal by the module ends the whole update, so the headset's
  // own image is never started.
  h->mesh->headset_faults().refuse_command = 0x07;
  EXPECT_EQ(update(kMeshProduct, two_image_container(kMeshProduct, bt, mesh_image)), kErrUnsupportedCommand);
  EXPECT_NE(log_text().find("\n      COMMAND_VERIFY error??\n"), std::string::npos);
  EXPECT_FALSE(h->has_image(0));
}

TEST_F(zr_v2_test, AbsentMeshModuleFailsAfterTenPollsAndLeavesMeshModeOn) {
  auto h = headset(kMeshProduct);
  h->mesh_never_appears = true;
  const auto container = two_image_container(kMeshProduct, bt, mesh_image);
  EXPECT_EQ(update(kMeshProduct, container), kErrDeviceNotFound);
  // Ten polls have nine pauses between them: 2000 ms before the first poll, then 9 * 500 ms, 6500
  // ms in all.
  EXPECT_EQ(elapsed_ms(), 2000 + 9 * 500);
  EXPECT_TRUE(h->mesh_mode());
  EXPECT_FALSE(h->has_image(0));
  EXPECT_EQ(bus.open_handles(), 0);

  // The headset left in mesh mode takes the next run.
  h->mesh_never_appears = false;
  EXPECT_EQ(update(kMeshProduct, container), kOk);
  EXPECT_EQ(h->mesh->firmware(), mesh_image);
  EXPECT_EQ(h->images().at(0), bt);
  EXPECT_FALSE(h->mesh_mode());
}

TEST_F(zr_v2_test, FailedMeshTransferLeavesMeshModeOnAndTheNextRunSucceeds) {
  auto h = headset(kMeshProduct);
  // Chunk 3 of twelve, so the module is left with a partial image. The fault is not cleared before
  // the second run, which relies on it not firing again.
  h->mesh->headset_faults().refuse_chunk = 3;
  const auto container = two_image_container(kMeshProduct, bt, mesh_image);
  EXPECT_EQ(update(kMeshProduct, container), kErrUnspecified);
  EXPECT_TRUE(h->mesh_mode());
  EXPECT_EQ(update(kMeshProduct, container), kOk);
  EXPECT_EQ(h->mesh->firmware(), mesh_image);
  EXPECT_FALSE(h->mesh_mode());
}

// One fault and the code it must lead to. The name becomes part of the test's name, so it has to
// be unique and made of letters, digits and underscores.
struct failure_case {
  const char* name;
  void (*arrange)(zr_v2_headset&);
  int expected;
};

class zr_v2_failures : public zr_v2_test, public ::testing::WithParamInterface<failure_case> {};

TEST_P(zr_v2_failures, EndsWithTheCodeOfTheFault) {
  // A product without a mesh module, so the chunk and command counts in the faults refer to the
  // headset's own transfer.
  auto h = headset(kZr1v2);
  GetParam().arrange(*h);
  EXPECT_EQ(update(kZr1v2, two_image_container(kZr1v2, bt, mesh_image)), GetParam().expected);
  EXPECT_EQ(bus.open_handles(), 0);
}

// Two pairs are worth comparing. A few busy answers are waited out and the update succeeds, but
// endless ones end as a read error. A refused start or apply gives the unsupported-command code,
// whereas a refused data chunk gives the unspecified one.
INSTANTIATE_TEST_SUITE_P(
    faults, zr_v2_failures,
    ::testing::Values(
        failure_case{"start_refused", [](zr_v2_headset& h) { h.headset_faults().refuse_start_of_image = 0; },
                     kErrUnsupportedCommand},
        failure_case{"chunk_refused", [](zr_v2_headset& h) { h.headset_faults().refuse_chunk = 1; }, kErrUnspecified},
        failure_case{"busy_chunks_then_done", [](zr_v2_headset& h) { h.faults().busy_answers = 3; }, kOk},
        failure_case{"busy_forever", [](zr_v2_headset& h) { h.headset_faults().busy_from_chunk = 1; }, kErrRead},
        failure_case{"silent", [](zr_v2_headset& h) { h.faults().silent_after_commands = 2; }, kErrRead},
        failure_case{"unplugged_mid_image", [](zr_v2_headset& h) { h.headset_faults().unplug_after_chunks = 1; },
                     kErrRead},
        failure_case{"never_returns", [](zr_v2_headset& h) { h.headset_faults().never_returns = true; },
                     kErrDeviceNotFound},
        failure_case{"apply_refused", [](zr_v2_headset& h) { h.headset_faults().refuse_command = 0x08; },
                     kErrUnsupportedCommand}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(zr_v2_test, ResultByteOtherThanOneIsAnUpdateFailure) {
  auto h = headset(kZr1v2);
  // The headset does come back, so "done" is printed first; only then is its result byte read, and
  // anything but 1 fails the update.
  h->apply_result = 0;
  EXPECT_EQ(update(kZr1v2, two_image_container(kZr1v2, bt, mesh_image)), kErrUpdateFailure);
  EXPECT_NE(log_text().find("done\nresult [0]\n"), std::string::npos);
}

TEST_F(zr_v2_test, NeverReturningHeadsetIsGivenUpAfterTheReconnectBound) {
  auto h = headset(kZr1v2);
  h->headset_faults().never_returns = true;
  EXPECT_EQ(update(kZr1v2, two_image_container(kZr1v2, bt, mesh_image)), kErrDeviceNotFound);
  const std::string log = log_text();
  // Finding 115 dots and, in the next check, not finding 116 pins the number exactly.
  EXPECT_NE(log.find("  Applying firmware..." + std::string(115, '.')), std::string::npos);
  EXPECT_EQ(log.find("  Applying firmware..." + std::string(116, '.')), std::string::npos);
  EXPECT_EQ(log.find("done\n", log.find("  Applying firmware...")), std::string::npos);
}

TEST_F(zr_v2_test, RefusedContainersAreRefusedBeforeTheHeadsetIsTouched) {
  auto h = headset(kMeshProduct);
  container_spec one_block;
  one_block.product_id = kMeshProduct;
  one_block.blocks.push_back(block_spec{bt, {}, {}});
  const std::vector<std::uint8_t> mesh_with_one_block = build_container(one_block);

  // Four different causes, down to one flipped bit in the last byte and a file that does not
  // exist, share the product-mismatch code. A container for the right product that lacks the
  // module's block gets its own code.
  EXPECT_EQ(update(kMeshProduct, two_image_container(kMeshProduct, bt, mesh_image, false)), kErrProductMismatch);
  EXPECT_EQ(update(kMeshProduct, two_image_container(0x3151, bt, mesh_image)), kErrProductMismatch);
  auto damaged = two_image_container(kMeshProduct, bt, mesh_image);
  damaged.back() ^= 1;
  EXPECT_EQ(update(kMeshProduct, damaged), kErrProductMismatch);
  firmware_source missing;
  missing.file_path = "no-such-container.img";
  EXPECT_EQ(update_firmware_v2(kMeshProduct, &missing), kErrProductMismatch);
  EXPECT_EQ(update(kMeshProduct, mesh_with_one_block), kErrInvalidFirmware);
  EXPECT_EQ(h->commands_received(), 0);

  // One block is enough without a mesh module; no block is not.
  auto plain = headset(kZr2v2);
  one_block.product_id = kZr2v2;
  EXPECT_EQ(update(kZr2v2, build_container(one_block)), kOk);
  EXPECT_EQ(plain->images().at(0), bt);
  container_spec none;
  none.product_id = kZr2v2;
  auto empty = build_container(none);
  firmware_source empty_source = memory_source(empty);
  // Only the sign is checked, so this accepts any negative code.
  EXPECT_LT(update_firmware_v2(kZr2v2, &empty_source), 0);
}

// The container check before an update names the code the update itself would give: a plain
// headset takes one block, a mesh product needs its module's block, and the count comes after
// the product.
TEST_F(zr_v2_test, ContainerCheckGivesTheCodeOfTheUpdate) {
  // Block 0 is the headset's image and any later block the module's, the order the update expects.
  auto with_blocks = [&](std::uint32_t product, int blocks) {
    container_spec spec;
    spec.product_id = product;
    for (int i = 0; i < blocks; ++i) spec.blocks.push_back(block_spec{i == 0 ? bt : mesh_image, {}, {}});
    return build_container(spec);
  };
  struct check_case {
    const char* name;
    std::uint16_t pid;
    std::vector<std::uint8_t> bytes;
  };
  const check_case cases[] = {
      {"plain, one block", kZr2v2, with_blocks(kZr2v2, 1)},
      {"plain, no block", kZr2v2, with_blocks(kZr2v2, 0)},
      {"plain, another product", kZr2v2, with_blocks(kZr1v2, 1)},
      {"mesh product, one block", kMeshProduct, with_blocks(kMeshProduct, 1)},
      {"mesh product, another product with one block", kMeshProduct, with_blocks(0x3151, 1)},
  };
  auto plain = headset(kZr2v2);
  auto mesh = headset(kMeshProduct);
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    const container_finding f = check_container_for(memory_source(c.bytes), c.pid, "hd_25");
    // The expected code is whatever the update returns for the same bytes, so check and update
    // cannot drift apart unnoticed. The first row succeeds and really updates the plain headset.
    EXPECT_EQ(f.code, update(c.pid, c.bytes)) << describe(f);
  }
  EXPECT_EQ(plain->images().at(0), bt);
  EXPECT_EQ(mesh->commands_received(), 0);
}

TEST_F(zr_v2_test, AbsentHeadsetIsThePrimaryModuleMissing) {
  // No headset is plugged in. This code differs from kErrDeviceNotFound, which reports a device
  // that fails to appear later in the procedure.
  EXPECT_EQ(update(kZr1v2, two_image_container(kZr1v2, bt, mesh_image)), kErrPrimaryNotFound);
}

TEST_F(zr_v2_test, MeshModuleIdsFollowTheTable) {
  EXPECT_EQ(mesh_module_product(0x3150), 0x3160);
  EXPECT_EQ(mesh_module_product(0x3161), 0x3160);
  EXPECT_EQ(mesh_module_product(0x6500), 0x6501);
  EXPECT_EQ(mesh_module_product(0x6510), 0x6511);
  EXPECT_EQ(mesh_module_product(0x3360), 0);
}

TEST_F(zr_v2_test, MeshModeReadersReadBothVersionsAndEndMeshMode) {
  auto h = headset(kMeshProduct);
  // The two readers pick different fields. The headset's {2, 1, 2, 3, 4} gives 2.1.3 build 4,
  // skipping the third field; the module's {5, 6, 7, 8, 9} gives 5.6.7 build 8, leaving out the
  // last.
  h->version = {2, 1, 2, 3, 4};
  h->mesh->version = {5, 6, 7, 8, 9};
  char buf[kTextSlotBufferSize];
  ASSERT_EQ(handler_for_key("hd_20")->read_version(kMeshProduct, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "v2.1.3build4");
  EXPECT_FALSE(h->mesh_mode());
  ASSERT_EQ(handler_for_key("hd_21")->read_module_version(kMeshProduct, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "v5.6.7build8");
  EXPECT_FALSE(h->mesh_mode());
  EXPECT_EQ(h->mesh->pings(), 2);
  EXPECT_EQ(bus.open_handles(), 0);

  // Room for three characters and the terminator: a short buffer truncates the text and still
  // returns kOk.
  char small[4];
  ASSERT_EQ(read_mesh_version(kMeshProduct, small, sizeof small), kOk);
  EXPECT_STREQ(small, "v5.");
}

TEST_F(zr_v2_test, MeshModeReaderWithoutAModuleGivesUpAfterTenPolls) {
  auto h = headset(kZr1v2);
  char buf[kTextSlotBufferSize] = "untouched";
  // The reader does not reject a product without a module. It switches mesh mode on, waits the
  // same 6500 ms as the update, and leaves both the mode and the caller's buffer as they are.
  EXPECT_EQ(read_mesh_mode_version(kZr1v2, buf, sizeof buf), kErrDeviceNotFound);
  EXPECT_EQ(elapsed_ms(), 2000 + 9 * 500);
  EXPECT_TRUE(h->mesh_mode());  // no MESH_MODE_OFF after the failure
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(read_mesh_version(0x3999, buf, sizeof buf), kErrDeviceNotFound);
}

TEST_F(zr_v2_test, LongAddressReaderGivesTwentyFourDigits) {
  auto h = headset(0x3420);
  h->long_address = true;
  // Twelve bytes at two hex digits each: the six of address come first, then the six of
  // second_address.
  h->address = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
  h->second_address = {0xCD, 0xEF, 0x10, 0x32, 0x54, 0x76};
  char buf[kTextSlotBufferSize];
  ASSERT_EQ(handler_for_key("hd_27")->read_bt_address(0x3420, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "0123456789ABCDEF10325476");
  char small[5];
  ASSERT_EQ(read_long_bt_address(0x3420, small, sizeof small), kOk);
  EXPECT_STREQ(small, "0123");
  EXPECT_EQ(read_long_bt_address(0x3421, buf, sizeof buf), kErrDeviceNotFound);
}

struct name_case {
  const char16_t* record;
  const char* expected;
};

class zr_v2_names : public zr_v2_test, public ::testing::WithParamInterface<name_case> {};

TEST_P(zr_v2_names, NameRecordIsCutBeforeItsLastVersion) {
  auto h = headset(kZr1v2);
  h->record_name = GetParam().record;
  char buf[kModelNameBufferSize];
  ASSERT_EQ(handler_for_key("hd_25")->read_model_name(kZr1v2, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, GetParam().expected);
}

// The cut needs a space, a "v" and a digit, and the last such place counts: "ZR v2 Pro v3.1" keeps
// its "v2". "vintage" has a letter after the "v" and "ZR1V2 v" has nothing, so both stay whole.
INSTANTIATE_TEST_SUITE_P(
    names, zr_v2_names,
    ::testing::Values(name_case{u"ZR1V2", "ZR1V2"}, name_case{u"ZR1V2 v1.2", "ZR1V2"},
                      name_case{u"ZR v2 Pro v3.1", "ZR v2 Pro"}, name_case{u"ZR Pro vintage", "ZR Pro vintage"},
                      name_case{u"ZR1V2 v", "ZR1V2 v"},
                      // 30 characters fit in the 67-byte answer; the rest is not read.
                      name_case{u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}));

TEST_F(zr_v2_test, NameReaderTruncatesAndRefusesAnEmptyRecord) {
  auto h = headset(kZr1v2);
  h->record_name = u"ZR1V2 Helmet";
  char small[6];
  ASSERT_EQ(read_model_name_hd25(kZr1v2, small, sizeof small), kOk);
  EXPECT_STREQ(small, "ZR1V2");
  // The length field, not the text, says where the name ends.
  h->record_name = u"ZR1V2XYZ";
  // A count of 6 yields five characters, so one counted unit is not part of the name.
  h->record_units = 6;
  char buf[kModelNameBufferSize];
  ASSERT_EQ(read_model_name_hd25(kZr1v2, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "ZR1V2");
  h->record_units = -1;
  // A buffer of no size is left alone.
  char none[4] = "xyz";
  ASSERT_EQ(read_model_name_hd25(kZr1v2, none, 0), kOk);
  EXPECT_STREQ(none, "xyz");
  h->record_name = u"";
  // An empty record and an absent headset give the same code, so callers cannot tell them apart by
  // it.
  EXPECT_EQ(read_model_name_hd25(kZr1v2, buf, sizeof buf), kErrDeviceNotFound);
  EXPECT_EQ(read_model_name_hd25(0x3999, buf, sizeof buf), kErrDeviceNotFound);
}

// The identity readout asks a table without a name reader for record 0x1D: the headset refuses
// it, and any command it does not know, with status 2, so nothing is read from an empty answer.
TEST_F(zr_v2_test, OtherRecordsAndUnknownCommandsAreRefusedAsUnsupported) {
  // The returned pointer is dropped; the bus keeps the headset plugged in, as the open below
  // confirms.
  headset(kZr1v2);
  struct command_case {
    std::uint8_t code, param;
  };
  const command_case cases[] = {{COMMAND_READ_RECORD, 0x1D}, {COMMAND_READ_RECORD, 0x05}, {0x0B, 0}, {0x0D, 0}};
  device_handle device(open_product(kZr1v2));
  ASSERT_TRUE(device);
  for (const command_case& c : cases) {
    // Cleared for each command, so the status 2 checked below must come from this answer and not
    // the previous one.
    std::uint8_t answer[kLongAnswerSize] = {};
    EXPECT_EQ(send_simple_command(device.get(), c.code, c.param, answer), kErrUnsupportedCommand)
        << int{c.code} << "/" << int{c.param};
    EXPECT_EQ(answer[2], 2) << int{c.code} << "/" << int{c.param};
  }
}

}  // namespace
}  // namespace zr::testing
