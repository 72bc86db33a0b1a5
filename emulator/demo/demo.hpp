// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The demo: an emulated headset at an older firmware, of a built-in product or of a product of
// the loaded catalogue whose family has an entry in families.hpp, and a loopback HTTPS firmware
// server with a version list and a container made by the container writer.
// Every front end runs its ordinary flow against it: the command line's --demo, the desktop
// program's --demo, the end-to-end tests, the soak run and the benchmark.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/headless_update.hpp"
#include "emulator/bus.hpp"
#include "families/zr/model/zr_headset.hpp"
#include "families/zr_v2/model/zr_v2_headset.hpp"
#include "platform/clock.hpp"

namespace zr::demo {

// One injectable fault and the result the flow must end with.
struct fault_info {
  const char* name;
  const char* description;
  headless_outcome expected;
  int expected_code;  // the result code the flow must report (a family may differ)
};

// The built-in products the demo can emulate, first generation first.
const std::vector<std::string>& demo_products();
// Every product the demo can emulate: the built-in ones, then the loaded catalogue's products
// whose family has a demo entry, in file order.
std::vector<std::string> demo_product_names();
// The name of that product as the catalogue spells it, matched in any case; empty when the
// demo cannot emulate it.
std::string find_demo_product(const std::string& name);
// The code and outcome a fault must end with on the given product (its family's, else the
// catalogue's).
int expected_code_for(const fault_info& fault, const std::string& product);
headless_outcome expected_outcome_for(const fault_info& fault, const std::string& product);
// Whether the fault can happen on the given product's family.
bool fault_offered(const fault_info& fault, const std::string& product);

// Every fault the demo can inject, in the order `--demo-fault help` lists them.
const std::vector<fault_info>& fault_catalogue();
const fault_info* find_fault(const std::string& name);

struct demo_config {
  std::string product = "ZR1";  // a demo_product_names() name, in any case
  std::string fault;            // a fault_catalogue() name, or empty
  // >0: the emulated time runs this many times faster than real time (a scaled clock is
  // installed); 0: the process clock is left as it is (tests bring their virtual clock).
  double speed = 1.0;
  // Sizes of the container's images: the Bluetooth firmware, and each further one (voice
  // prompts, mesh firmware, camera firmware).
  std::size_t firmware_bytes = 384 * 1024;
  std::size_t prompt_bytes = 128 * 1024;
  // Replaces the generated version list when not empty.
  std::string list_text;
  // Installs the emulated bus as the process-wide HID backend.
  bool install_hid = true;
};

class demo_environment {
 public:
  demo_environment();
  ~demo_environment();
  demo_environment(const demo_environment&) = delete;
  demo_environment& operator=(const demo_environment&) = delete;

  // Builds the headset and the container, starts the server and installs the services.
  // False with a message when the product or fault is unknown or the server cannot start.
  bool start(const demo_config& config, std::string& error);
  // Stops the server and restores the services it installed. Safe to call twice. Workers
  // that may still use the bus are to be ended (end_devices) and joined first.
  void stop();
  // Unplugs the emulated headset for good: a worker blocked in a read returns at once with the
  // device gone, and nothing is plugged again.
  void end_devices();

  // The server's base URL (ends in "halvobluetoothmanager/") and the PEM file of its CA (none
  // where the server speaks plain http); a front end passes them to the process as
  // ZR_UPDATER_BASE_URL and ZR_UPDATER_CA_FILE.
  std::string base_url() const;
  std::string ca_file() const;
  // The server's temporary folder (its CA file, the camera's disk), removed when it stops.
  std::string folder() const;

  emu::emulated_bus& bus();
  // The emulated headset: the model of the product's family (a zr_headset for ZR1 .. ZRR, a
  // zr_v2_headset for ZR1V2 .. ZR4V2), and the devices plugged beside it.
  emu::headset_model& headset();
  const std::vector<std::shared_ptr<emu::emulated_device>>& beside_headset() const;
  // The handler key of the product's table ("hd_03").
  const std::string& handler_key() const;
  std::uint16_t product_id() const;
  const std::string& product_name() const;
  // Normal forms of the version before the update and of the one the list offers.
  std::string old_version() const;
  std::string new_version() const;
  // The relative path of the container in the list, and its bytes.
  const std::string& firmware_file() const;
  const std::vector<std::uint8_t>& container() const;
  // Serves further bodies (tests: other language entries).
  void serve(const std::string& relative_path, const std::vector<std::uint8_t>& body);
  // True when the headset (for the block families its main block) reports the list's version now.
  bool headset_updated() const;
  // The public half of the demo's own publisher key (made for each start): the front ends
  // check the demo's updater installers against it, never against the build's key.
  std::string publisher_key() const;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// A detection limit of limit_ms on a demo clock `speed` times faster lasts limit_ms / speed of
// real time, and detection takes real time of its own (the enumerations, the exchanges, the
// family's readout): 10 s at speed 1000 would be 10 ms. The limit on the demo's clock, so that it
// lasts at least kDetectionRealFloorMs of real time, or limit_ms of real time when that is less.
inline constexpr std::int64_t kDetectionRealFloorMs = 2000;
std::int64_t detection_limit_ms(std::int64_t limit_ms, double speed);

// Sets ZR_UPDATER_BASE_URL and ZR_UPDATER_CA_FILE for this process (the front ends call it
// before the controller is first made).
void export_environment(const demo_environment& demo);

}  // namespace zr::demo
