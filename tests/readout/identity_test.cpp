// SPDX-License-Identifier: GPL-3.0-or-later
// The readout-only headsets seen by the catalogue, the identity readout and the device
// controller, as products of a products file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "app/device_controller.hpp"
#include "app/update_flow.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/identity.hpp"
#include "device/result_codes.hpp"
#include "families/readout/model/text_version_headset.hpp"
#include "procedures/container_writer.hpp"
#include "support/events.hpp"
#include "support/fixture.hpp"

namespace zr::testing {
namespace {

using testing_support::set_option;

using testing_support::name_of;
using testing_support::next_result;
using testing_support::reason_of;
using testing_support::update_code;

// Loads a one-product catalogue, plugs in an emulated headset with that product ID, and checks
// what the identity readout and the device controller make of it. The catalogue is shared state,
// so the fixture resets it before loading its row and again on teardown, leaving nothing for the
// next test. The test reads the identity first, then writes a container to disk and gives it to
// the controller as a local file. The update must end as failed without one more command reaching
// the headset.
class readout_catalogued : public procedure_test {
 protected:
  readout_catalogued() {
    catalogue_testing::reset();
    catalogue_testing::load_products_bytes(R"({"products":[
      {"productId":"0x4343","deviceName":"HD43","handler":"hd_43"}]})");
  }
  ~readout_catalogued() override { catalogue_testing::reset(); }
};

TEST_F(readout_catalogued, ReadoutOnlyHeadsetShowsItsTextVersionAndIsNeverUpdated) {
  auto d = plug<emu::text_version_headset>(0x4343);
  d->version_text = "4.2.1";
  const device_identity id = read_device_identity(0x4343, "");
  EXPECT_EQ(id.version, "v4.2.1");
  EXPECT_EQ(id.bt_address, "001A7DDA7113");

  const auto path = std::filesystem::temp_directory_path() / "zr_readout_hd43.bin";
  {
    // The inner scope closes the stream, so the file is complete on disk before the controller is
    // given its path.
    container_spec layout;
    layout.product_id = 0x4343;
    for (auto [size, seed] : {std::pair{2500, 11}, std::pair{2038, 12}, std::pair{3100, 13}})
      layout.blocks.push_back(
          block_spec{pattern(static_cast<std::size_t>(size), static_cast<std::uint32_t>(seed)), {}, {}});
    const auto bytes = build_container(layout);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  controller_services services = default_controller_services();
  services.register_handlers = [] {};
  // A loopback address keeps the controller from reaching any outside server.
  services.base_url = [] { return std::string("https://127.0.0.1:9/"); };
  device_controller controller(std::move(services));
  controller.set_product(0x4343);
  set_option(controller, [&](controller_options& o) { o.local_firmware_path = path.string(); });
  // Counted after the identity readout, so that commands sent for the version are not charged to
  // the update.
  const int commands = d->commands_received();
  event_queue results;
  // The start itself is accepted; the refusal arrives later as an event on the queue.
  ASSERT_EQ(update_flow(controller).begin_update(results.id()), kStartOk);
  auto m = next_result(results, 10'000);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(name_of(*m), "update_failed");
  EXPECT_EQ(update_code(*m), kErrFileNotFound);
  update_flow(controller).update_finished(results.id());
  EXPECT_EQ(d->commands_received(), commands);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace zr::testing
