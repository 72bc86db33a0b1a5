// SPDX-License-Identifier: GPL-3.0-or-later
// Slots 0, 1 and 4 of the block-versioned tables, with the camera and the companion 0x33F0.
#include <gtest/gtest.h>

#include <cstring>

#include "block_fixture.hpp"
#include "device/result_codes.hpp"

namespace zr::testing {
namespace {

constexpr std::uint16_t kPid = 0x4530;

class block_readers : public block_test {
 protected:
  void SetUp() override {
    block_test::SetUp();
    h = headset(kPid);
    h->block_versions[0] = {1, 2, 2, 3, 4};
    h->block_versions[2] = {7, 8, 0, 0, 9};
    h->address = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
  }
  std::shared_ptr<emu::block_headset> h;
  char buf[kTextSlotBufferSize] = {};
};

TEST_F(block_readers, ModelNameNeedsMoreThanFiftySevenBytes) {
  h->model_name = "ZR Cam";
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(handler_for_key("hd_35")->read_model_name(kPid, buf, 57), 3);
  EXPECT_EQ(buf[0], 'x');
  ASSERT_EQ(read_model_name_block(kPid, buf, 58), kOk);
  EXPECT_STREQ(buf, "ZR Cam");

  // A record that fills its field without a terminator ends with the field.
  h->model_name = std::string(70, 'N');
  ASSERT_EQ(read_model_name_block(kPid, buf, kModelNameBufferSize), kOk);
  EXPECT_EQ(std::string(buf), std::string(57, 'N'));
}

TEST_F(block_readers, VersionsOfEachMember) {
  ASSERT_EQ(handler_for_key("hd_36")->read_version(kPid, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "v1.2.3build4");

  ASSERT_FALSE(h->camera_on());
  for (const char* key : {"hd_37", "hd_39", "hd_40"}) {
    ASSERT_EQ(handler_for_key(key)->read_version(kPid, buf, sizeof buf), kOk) << key;
    EXPECT_STREQ(buf, "v1.2.3build4/v7.8build9") << key;
  }
  EXPECT_TRUE(h->camera_on());

  companion();
  ASSERT_EQ(handler_for_key("hd_38")->read_version(kPid, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "v1.2.3build4/v3.1.4build5");
  EXPECT_EQ(bus.open_handles(), 0);

  char small[6];
  ASSERT_EQ(read_version_hd38(kPid, small, sizeof small), kOk);
  EXPECT_STREQ(small, "v1.2.");
}

TEST_F(block_readers, CameraVersionNeedsTheCameraOn) {
  h->camera_never_on = true;
  EXPECT_EQ(read_version_camera(kPid, buf, sizeof buf), kErrCameraOn);
}

TEST_F(block_readers, AddressesWithAndWithoutTheCompanion) {
  ASSERT_EQ(handler_for_key("hd_40")->read_bt_address(kPid, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "001B2C3D4E5F");
  EXPECT_EQ(handler_for_key("hd_39")->read_bt_address(kPid, buf, sizeof buf), kErrSecondaryNotFound);
  EXPECT_EQ(handler_for_key("hd_38")->read_version(kPid, buf, sizeof buf), kErrSecondaryNotFound);
  EXPECT_EQ(bus.open_handles(), 0);

  companion();
  ASSERT_EQ(handler_for_key("hd_38")->read_bt_address(kPid, buf, sizeof buf), kOk);
  EXPECT_STREQ(buf, "001B2C3D4E5FA1B2C3D4E5F6");
  char small[13];
  ASSERT_EQ(read_bt_address_companion(kPid, small, sizeof small), kOk);
  EXPECT_STREQ(small, "001B2C3D4E5F");
}

TEST_F(block_readers, AbsentHeadsetIsThePrimaryModuleMissing) {
  bus.unplug(h.get());
  companion();
  for (text_reader_fn fn : {read_model_name_block, read_version_block, read_version_camera, read_version_hd38,
                            read_bt_address_block, read_bt_address_companion})
    EXPECT_EQ(fn(kPid, buf, sizeof buf), kErrPrimaryNotFound);
}

TEST_F(block_readers, ExchangeErrorsAreReturnedAsTheyCome) {
  h->headset_faults().refuse_command = COMMAND_GET_VERSION;
  EXPECT_EQ(read_version_block(kPid, buf, sizeof buf), kErrUnsupportedCommand);
  h->headset_faults().refuse_command = -1;
  h->faults().silent = true;
  EXPECT_EQ(read_bt_address_block(kPid, buf, sizeof buf), kErrRead);
}

}  // namespace
}  // namespace zr::testing
