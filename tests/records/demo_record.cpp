// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/demo_record.hpp"

#include <fstream>
#include <memory>

#include "app/device_controller.hpp"
#include "app/headless_update.hpp"
#include "emulator/demo/demo.hpp"
#include "emulator/demo/families.hpp"
#include "emulator/server/loopback_server.hpp"
#include "platform/clock.hpp"
#include "platform/hid_record.hpp"
#include "platform/log.hpp"
#include "platform/sha256.hpp"
#include "zr/build_config.hpp"

namespace zr::records {

// Runs demo environments without their own HID hook, to find which products can have a record and
// to make one. A record comes from a whole headless update: the container is written to disk, a
// recorder is wrapped around the demo's bus and installed as the HID backend, and the controller's
// calls then pass through it into the file. The clock, log and backend guards are scoped and come
// off in reverse order on return. Success needs both an updated outcome and a completely written
// record.
std::vector<std::string> recorded_products() {
  std::vector<std::string> names;
  for (const std::string& name : demo::demo_product_names()) {
    demo::demo_environment demo;
    demo::demo_config config;
    config.product = name;
    config.speed = 0;
    config.install_hid = false;
    std::string error;
    // A product whose demo does not start is left out of the list silently; its error text is
    // dropped.
    if (!demo.start(config, error)) continue;
    const demo::demo_family* family = demo::family_for_key(demo.handler_key());
    if (family && !family->camera_disk) names.push_back(name);
  }
  return names;
}

bool make_demo_record(const std::string& product, const std::filesystem::path& dir, std::string& error) {
  // Installed before the demo starts, so waits advance virtual time and the recorded times do not
  // depend on the machine's speed.
  virtual_clock clock;
  scoped_clock clock_guard(clock);
  capture_log_sink log;
  scoped_log_sink log_guard(log);
  demo::demo_environment demo;
  demo::demo_config config;
  config.product = product;
  config.speed = 0;
  config.install_hid = false;
  config.firmware_bytes = kRecordFirmwareBytes;
  config.prompt_bytes = kRecordPromptBytes;
  if (!demo.start(config, error)) return false;
  trust_ca_file_in_process(demo.ca_file());

  const std::string container_name = product + ".zrfw";
  const std::filesystem::path container_path = dir / container_name;
  {
    std::ofstream out(container_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(demo.container().data()),
              static_cast<std::streamsize>(demo.container().size()));
    if (!out) {
      error = "cannot write " + container_path.string();
      return false;
    }
  }
  const std::filesystem::path record_path = dir / (product + ".jsonl");
  auto file = open_record_file(record_path.string(), error);
  if (!file) return false;
  hid_record_header header;
  header.program = std::string("zr-make-record ") + build::kProjectVersion;
  header.command = "update";
  header.clock = "virtual";
  header.product = product;
  // Named as it lies beside the record, so the record holds no path of the machine it was made on.
  header.firmware = container_name;
  // Ties the record to these exact container bytes, so a replay can tell when the file beside it
  // has been changed.
  header.sha256 = sha256_hex(demo.container().data(), demo.container().size());
  header.demo_firmware_bytes = kRecordFirmwareBytes;
  header.demo_prompt_bytes = kRecordPromptBytes;
  hid_recorder recorder(demo.bus(), std::move(file), header);
  // Declared after the recorder, so the backend is uninstalled before the recorder is destroyed.
  scoped_hid_backend hid_guard(recorder);

  headless_result r;
  {
    controller_services s = default_controller_services();
    s.base_url = [url = demo.base_url()] { return url; };
    auto controller = std::make_unique<device_controller>(std::move(s));
    headless_options options;
    options.local_firmware = container_path.string();
    headless_events events;
    r = run_headless_update(*controller, options, events);
    // Workers may outlast the result; they must finish before the controller is destroyed and the
    // record is judged.
    controller->wait_for_all_workers();
  }
  trust_ca_file_in_process("");
  if (r.outcome != headless_outcome::updated) {
    error = "the demo update of " + product + " ended " + outcome_id(r.outcome) + " (" + std::to_string(r.code) +
            "): " + r.meaning + "\n" + log.text();
    return false;
  }
  // A successful update does not prove that each line reached the file, so the recorder is asked
  // separately.
  if (!recorder.complete()) {
    error = "the record " + record_path.string() + " could not be written completely";
    return false;
  }
  return true;
}

}  // namespace zr::records
