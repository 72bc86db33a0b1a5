// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/demo/demo.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "catalogue/catalogue.hpp"
#include "catalogue/registry.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "device/version.hpp"
#include "emulator/demo/families.hpp"
#include "emulator/server/loopback_server.hpp"
#include "families/zr/zr_update.hpp"
#include "online/self_update.hpp"
#include "platform/environment.hpp"
#include "platform/hid_backend.hpp"
#include "platform/text.hpp"
#include "platform/utf8_path.hpp"
#include "platform/volumes.hpp"
#include "procedures/container_writer.hpp"
#include "zr/build_config.hpp"

namespace zr::demo {

namespace {

using o = headless_outcome;

const std::vector<fault_info> kFaults = {
    {"busy", "the headset answers every command busy twice before it answers", o::updated, kOk},
    {"silence", "the headset stops answering in the middle of the transfer", o::update_failed, kErrRead},
    {"disconnect", "the cable is pulled after 40 chunks of the transfer", o::update_failed, kErrRead},
    {"chunk-refused", "the headset refuses chunk 40 with a failed status", o::update_failed, kErrUnspecified},
    {"image-refused", "the headset refuses the start of the voice-prompt image", o::update_failed,
     kErrUnsupportedCommand},
    {"apply-failed", "the update result byte reports a failure after the restart", o::update_failed, kErrUpdateFailure},
    {"never-returns", "the headset never comes back after a restart", o::update_failed, kErrDeviceNotFound},
    {"old-version", "the restarted headset still reports its old version", o::update_failed, kErrVersionNotConfirmed},
    // Finished updates that leave a part behind (only the products with that part offer them).
    {"voice-trigger-not-loaded", "the voice trigger's (IM501) firmware does not load; the headset is updated",
     o::updated, kOk},
    {"secondary-kept-version", "the secondary module keeps its old firmware; the primary is updated", o::updated, kOk},
    {"no-headset", "no headset is connected", o::detect_timeout, kErrDeviceNotFound},
    {"list-without-product", "the firmware list has no entry for the headset", o::no_firmware, kUpdateNoFirmware},
    {"list-unreachable", "the firmware list answers 500", o::detect_failed, kErrDeviceNotFound},
    {"container-404", "the firmware container answers 404", o::download_failed, kUpdateNoFirmware},
    {"download-cut-short", "the container's connection closes before its announced length", o::download_failed,
     kUpdateNoFirmware},
    {"download-stalled", "the container stalls after its first bytes (ends by the 30 s low-speed limit)",
     o::download_failed, kUpdateNoFirmware},
    {"corrupt-container", "one byte of the container's firmware image is changed (its MD5 no longer matches)",
     o::update_failed, kErrInvalidFirmware},
    {"other-product-container", "the container is made for another product", o::update_failed, kErrProductMismatch},
    // The updater's own list; the firmware update is not touched.
    {"newer-updater", "the updater list offers a newer updater, its installer signed with the demo's key", o::updated,
     kOk},
    {"hostile-updater-name", "the updater list names a newer, correctly signed installer zr$(touch${IFS}PWNED).deb",
     o::updated, kOk},
    {"updater-signed-by-another-key", "the newer updater's installer is signed by a key other than the demo's",
     o::updated, kOk},
};

// Counts as an update only while it compares above build::kProjectVersion.
constexpr const char* kNewerUpdaterVersion = "9.0.0";
// A shell that expanded this name would run touch, with ${IFS} supplying the space the name itself
// avoids. A file called PWNED would then show that the name had reached a shell.
constexpr const char* kHostileInstallerName = "zr$(touch${IFS}PWNED).deb";

// The updater's installer (the Debian package, or the Windows setup program), under the file
// name the release build gives it.
std::string package_file_name(const std::string& version) {
  std::string name = build::kInstallerFileName;
  const std::string placeholder = "{version}";
  const auto at = name.find(placeholder);
  if (at != std::string::npos) name.replace(at, placeholder.size(), version);
  return name;
}

// The formatter takes the five bytes by position, with kind third and the field named third
// fourth; another order would give a wrong version text.
std::string version_text(const emu::version_bytes& v) {
  const std::uint8_t five[5] = {v.major, v.minor, v.kind, v.third, v.build};
  char buf[64];
  format_version_text(five, buf, sizeof buf);
  return buf;
}

}  // namespace

const std::vector<fault_info>& fault_catalogue() { return kFaults; }

// Matches the exact spelling, unlike product names, which match in any case. The pointer refers to
// a row of kFaults and stays valid for the whole run; an unknown name gives null.
const fault_info* find_fault(const std::string& name) {
  for (const auto& f : kFaults)
    if (name == f.name) return &f;
  return nullptr;
}

// Only a list of names: demo_record resolves them against kBuiltinProducts, so a name added here
// also needs a row there.
const std::vector<std::string>& demo_products() {
  static const std::vector<std::string> names{"ZR1", "ZR2", "ZR4", "ZRR", "ZR1V2", "ZR2V2", "ZR4V2"};
  return names;
}

namespace {

// The catalogue row of a product the demo can emulate, by name in any case: the built-in
// rows first, then the loaded ones (read only when no built-in row has the name).
const product_record* demo_record(const std::string& name) {
  for (const product_record* p = kBuiltinProducts; p->product_id != 0; ++p)
    if (equals_ignoring_case(name, p->name)) return p;
  for (const product_record& p : loaded_products())
    if (equals_ignoring_case(name, p.name) && family_for_handler(p.handler)) return &p;
  return nullptr;
}

const demo_family* family_of_product(const std::string& name) {
  const product_record* p = demo_record(name);
  return p ? family_for_handler(p->handler) : nullptr;
}

// Finds the key by the identity of the handler table, trying orders 1 to kHandlerKeyCount
// inclusive; a table that has no key gives an empty string.
std::string key_of(const device_handler* table) {
  for (int order = 1; order <= kHandlerKeyCount; ++order)
    if (handler_for_key(handler_key(order)) == table) return std::string(handler_key(order));
  return {};
}

}  // namespace

std::vector<std::string> demo_product_names() {
  // Using the lookup that start uses means a listed name leads back to its own row. Comparing
  // addresses drops repeats: of loaded rows ABC and abc with a family, only the first is listed.
  // Rows without a family drop out too.
  std::vector<std::string> names = demo_products();
  // A loaded name that a built-in or earlier row already has names that row.
  for (const product_record& p : loaded_products())
    if (demo_record(p.name) == &p) names.emplace_back(p.name);
  return names;
}

std::string find_demo_product(const std::string& name) {
  const product_record* p = demo_record(name);
  return p ? p->name : std::string();
}

namespace {

// Null means no override, whether the product is unknown or its family simply has no row for the
// fault. For example, busy finds a row on an hd_35 product but none on an hd_03 product, where the
// default of a successful update stands.
const fault_code* family_result(const fault_info& fault, const std::string& product) {
  if (const demo_family* f = family_of_product(product))
    for (const fault_code& c : f->codes)
      if (c.fault == fault.name) return &c;
  return nullptr;
}

}  // namespace

// Code and outcome come from the same override row, so a family row must fill in both.
int expected_code_for(const fault_info& fault, const std::string& product) {
  const fault_code* c = family_result(fault, product);
  return c ? c->code : fault.expected_code;
}

headless_outcome expected_outcome_for(const fault_info& fault, const std::string& product) {
  const fault_code* c = family_result(fault, product);
  return c ? c->outcome : fault.expected;
}

bool fault_offered(const fault_info& fault, const std::string& product) {
  const product_record* p = demo_record(product);
  const demo_family* f = p ? family_for_handler(p->handler) : nullptr;
  return f && std::find(f->not_offered.begin(), f->not_offered.end(), fault.name) == f->not_offered.end() &&
         product_has_fault_part(fault.name, p->handler, p->product_id);
}

struct demo_environment::impl {
  // First, so that it outlives the camera headset and the bus that refer to it.
  std::unique_ptr<emu::emulated_volumes> volumes;
  // The installed flags, not the previous pointers, tell stop what to restore, so a previous
  // service that was null is put back as well.
  volume_service* previous_volumes = nullptr;
  bool volumes_installed = false;
  std::unique_ptr<scaled_clock> clock;
  clock_source* previous_clock = nullptr;
  bool clock_installed = false;
  std::unique_ptr<emu::emulated_bus> bus;  // one per start, so no earlier headset lingers on it
  hid_backend* previous_hid = nullptr;
  bool hid_installed = false;
  // Shared with the bus, so the model can still be questioned after end_devices has unplugged it.
  std::shared_ptr<emu::headset_model> headset;
  std::unique_ptr<loopback_server> server;
  std::unique_ptr<ed25519_test_key> publisher;
  std::vector<std::shared_ptr<emu::emulated_device>> beside;
  // Null until a start has accepted a product and fault; the version accessors return empty text
  // until then.
  const demo_family* family = nullptr;
  std::uint16_t product_id = 0;
  std::string product_name;
  std::string handler_key;
  std::string firmware_file;
  std::vector<std::uint8_t> container;
  // Set as the last step of a successful start. stop does nothing while it is false, so the
  // failure paths in start must clean up after themselves.
  bool running = false;
};

demo_environment::demo_environment() : impl_(std::make_unique<impl>()) {}

// Without this the process-wide services could keep pointing at a bus, clock or volume set that is
// being destroyed.
demo_environment::~demo_environment() { stop(); }

bool demo_environment::start(const demo_config& config, std::string& error) {
  stop();
  const product_record* product = demo_record(config.product);
  if (!product) {
    std::string names;
    for (const auto& n : demo_product_names()) names += (names.empty() ? "" : ", ") + n;
    error = "unknown product " + config.product + " (demo products: " + names + ")";
    return false;
  }
  const demo_family& family = *family_for_handler(product->handler);
  const fault_info* fault = nullptr;
  if (!config.fault.empty()) {
    fault = find_fault(config.fault);
    if (!fault) {
      error = "unknown fault " + config.fault + " (--demo-fault help lists them)";
      return false;
    }
    if (!fault_offered(*fault, product->name)) {
      error = "the fault " + config.fault + " cannot happen on a headset of the " + std::string(family.name) +
              " family (" + product->name + ")";
      return false;
    }
  }
  const std::string f = fault ? fault->name : "";

  impl& d = *impl_;
  d.family = &family;
  d.product_id = product->product_id;
  d.product_name = product->name;
  d.handler_key = key_of(product->handler);
  d.firmware_file = "firmware/" + d.product_name + "_v2.0.img";

  family_setup setup;
  setup.product_id = d.product_id;
  setup.handler = product->handler;
  setup.product_name = d.product_name;
  setup.fault = f;
  setup.firmware_bytes = config.firmware_bytes;
  setup.prompt_bytes = config.prompt_bytes;
  container_spec spec = family.container(setup);
  if (f == "other-product-container") spec.product_id = 0x5999u;
  d.container = build_container(spec);
  block_entry first{};
  if (d.container.empty() || read_block_table_memory(d.container.data(), d.container.size(), &first, 1) < 0 ||
      first.length == 0) {
    error = "the container could not be built";
    return false;
  }
  if (f == "corrupt-container") d.container[first.offset + first.length - 1] ^= 0x5A;

  // Plain http where the server has no TLS (Windows): the clients take it for a loopback host.
  d.server = std::make_unique<loopback_server>();
  if (!d.server->running()) {
    error = "the loopback firmware server did not start";
    d.server.reset();
    return false;
  }
  std::string list = config.list_text;
  if (list.empty()) {
    list = f == "list-without-product" ? "ZRX:v9.9:firmware/other.img\n"
                                       : d.product_name + ":" + family.list_version + ":" + d.firmware_file + "\n";
  }
  if (f == "list-unreachable")
    d.server->serve_status("Firmware", 500);
  else
    d.server->serve("Firmware", list);
  // The updater's own list names this build, so the start-up check finds nothing newer.
  d.publisher = std::make_unique<ed25519_test_key>();
  std::string updater_version = build::kProjectVersion;
  std::string installer = package_file_name(build::kProjectVersion);
  if (f == "newer-updater" || f == "hostile-updater-name" || f == "updater-signed-by-another-key") {
    updater_version = kNewerUpdaterVersion;
    installer = f == "hostile-updater-name" ? kHostileInstallerName : package_file_name(kNewerUpdaterVersion);
  }
  d.server->serve("Software", std::string(build::kUpdaterKey) + ":" + updater_version + ":" + installer + "\n");
  const std::string installer_body = "ZR Series Updater " + updater_version + " (demo installer)\n";
  d.server->serve(installer, installer_body);
  const ed25519_test_key other;
  const ed25519_test_key& signer = f == "updater-signed-by-another-key" ? other : *d.publisher;
  if (signer.valid()) d.server->serve(installer + kSignatureSuffix, signer.sign(installer_body));
  if (f == "container-404")
    d.server->serve_status(d.firmware_file, 404);
  else if (f == "download-cut-short")
    d.server->serve_cut_short(d.firmware_file, std::string(d.container.begin(), d.container.begin() + 1000),
                              d.container.size());
  else if (f == "download-stalled")
    d.server->serve_stalled(d.firmware_file, std::string(d.container.begin(), d.container.begin() + 1000),
                            d.container.size());
  else
    d.server->serve(d.firmware_file, d.container);

  if (family.camera_disk) {
    // The camera's removable disk, in the server's folder so that it goes with it.
    const std::filesystem::path root = utf8_path(d.server->folder()) / "camera";
    std::error_code ec;
    std::filesystem::create_directories(root / "DCIM", ec);
    if (ec) {
      error = "the camera disk could not be made: " + ec.message();
      d.server.reset();
      return false;
    }
    d.volumes = std::make_unique<emu::emulated_volumes>();
    setup.volumes = d.volumes.get();
    setup.camera_volume = d.volumes->add(utf8_text(root), true, false);
    d.previous_volumes = set_volume_service(d.volumes.get());
    d.volumes_installed = true;
  }
  family_devices devices = family.devices(setup);
  d.headset = devices.headset;
  d.beside = std::move(devices.beside);

  if (config.speed > 0) {
    d.clock = std::make_unique<scaled_clock>(config.speed);
    d.previous_clock = set_clock(d.clock.get());
    d.clock_installed = true;
  }
  d.bus = std::make_unique<emu::emulated_bus>();
  if (f != "no-headset") {
    d.bus->plug(d.headset);
    for (const auto& device : d.beside) d.bus->plug(device);
  }
  if (config.install_hid) {
    d.previous_hid = set_hid_backend(d.bus.get());
    d.hid_installed = true;
  }
  d.running = true;
  return true;
}

// Restores the services in the reverse order of their installation. The bus, headset and clock
// objects are kept until the next start or destruction, so results can still be read afterwards,
// while base_url() and ca_file() turn empty with the server gone.
void demo_environment::stop() {
  impl& d = *impl_;
  if (!d.running) return;
  d.running = false;
  d.server.reset();
  if (d.hid_installed) set_hid_backend(d.previous_hid);
  d.hid_installed = false;
  if (d.clock_installed) set_clock(d.previous_clock);
  d.clock_installed = false;
  if (d.volumes_installed) set_volume_service(d.previous_volumes);
  d.volumes_installed = false;
}

void demo_environment::end_devices() {
  if (impl_->bus) impl_->bus->unplug_all();
}

std::string demo_environment::base_url() const { return impl_->server ? impl_->server->base_url() : std::string(); }
std::string demo_environment::ca_file() const { return impl_->server ? impl_->server->ca_file() : std::string(); }
std::string demo_environment::folder() const { return impl_->server ? impl_->server->folder() : std::string(); }
emu::emulated_bus& demo_environment::bus() { return *impl_->bus; }
emu::headset_model& demo_environment::headset() { return *impl_->headset; }
const std::vector<std::shared_ptr<emu::emulated_device>>& demo_environment::beside_headset() const {
  return impl_->beside;
}
const std::string& demo_environment::handler_key() const { return impl_->handler_key; }
std::uint16_t demo_environment::product_id() const { return impl_->product_id; }
const std::string& demo_environment::product_name() const { return impl_->product_name; }
std::string demo_environment::old_version() const {
  return impl_->family ? normalize_version(version_text(impl_->family->old_version)) : std::string();
}
std::string demo_environment::new_version() const {
  return impl_->family ? normalize_version(impl_->family->list_version) : std::string();
}
const std::string& demo_environment::firmware_file() const { return impl_->firmware_file; }
const std::vector<std::uint8_t>& demo_environment::container() const { return impl_->container; }

void demo_environment::serve(const std::string& relative_path, const std::vector<std::uint8_t>& body) {
  if (impl_->server) impl_->server->serve(relative_path, body);
}

std::string demo_environment::publisher_key() const {
  return impl_->publisher && impl_->publisher->valid() ? impl_->publisher->public_key_base64() : std::string();
}

// Asks the live model through the family's own reader and compares normal forms, so differences in
// spelling do not count. The voice-prompt comparer yields an all-zero version until its new
// prompts are in, so new firmware alone is not enough there. A custom list_text does not change
// the version expected.
bool demo_environment::headset_updated() const {
  return impl_->headset && impl_->family &&
         normalize_version(version_text(impl_->family->reported_version(*impl_->headset))) == new_version();
}

std::int64_t detection_limit_ms(std::int64_t limit_ms, double speed) {
  if (!(speed > 1.0)) return limit_ms;  // a slower clock lasts longer in real time already
  const double floor_clock_ms = static_cast<double>(std::min(limit_ms, kDetectionRealFloorMs)) * speed;
  return std::max(limit_ms, static_cast<std::int64_t>(floor_clock_ms));
}

void export_environment(const demo_environment& demo) {
  // The demo is set up before any worker starts.
  set_environment_variable("ZR_UPDATER_BASE_URL", demo.base_url());
  trust_ca_file_in_process(demo.ca_file());
}

}  // namespace zr::demo
