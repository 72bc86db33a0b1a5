#include "emulator/demo/demo.hpp"

#include <cstdlib>
#include <cstring>

#include "catalogue/catalogue.hpp"
#include "catalogue/registry.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "device/version.hpp"
#include "emulator/server/loopback_server.hpp"
#include "online/self_update.hpp"
#include "platform/hid_backend.hpp"
#include "procedures/container_writer.hpp"
#include "procedures/zr_update.hpp"
#include "zr/build_config.hpp"

namespace zr::demo {

namespace {

// The demo's headset starts here and the list offers the model's version after an update.
constexpr emu::version_bytes kOldVersion{1, 0, 0, 0, 3};
constexpr emu::version_bytes kNewVersion{2, 0, 0, 0, 1};
constexpr const char* kNewListVersion = "v2.0";

// Where in the update the mid-transfer faults strike.
constexpr int kFaultChunk = 40;
constexpr int kSilentAfterCommands = 40;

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
    {"no-headset", "no headset is connected", o::detect_timeout, kErrDeviceNotFound},
    {"list-without-product", "the firmware list has no entry for the headset", o::no_firmware, kUpdateNoFirmware},
    {"list-unreachable", "the firmware list answers 500", o::detect_failed, kErrDeviceNotFound},
    {"container-404", "the firmware container answers 404", o::download_failed, kUpdateNoFirmware},
    {"download-cut-short", "the container's connection closes before its announced length", o::download_failed,
     kUpdateNoFirmware},
    {"download-stalled", "the container stalls after its first bytes (ends by the 30 s low-speed limit)",
     o::download_failed, kUpdateNoFirmware},
    {"corrupt-container", "one byte of the container's firmware image is changed (its MD5 no longer matches)",
     o::update_failed, kErrInvalidFirmware, kErrProductMismatch},
    {"other-product-container", "the container is made for another product", o::update_failed, kErrProductMismatch},
    // The updater's own list; the firmware update is not touched.
    {"newer-updater", "the updater list offers a newer updater, its installer signed with the demo's key", o::updated,
     kOk},
    {"hostile-updater-name", "the updater list names a newer, correctly signed installer zr$(touch${IFS}PWNED).deb",
     o::updated, kOk},
    {"updater-signed-by-another-key", "the newer updater's installer is signed by a key other than the demo's",
     o::updated, kOk},
};

constexpr const char* kNewerUpdaterVersion = "9.0.0";
constexpr const char* kHostileInstallerName = "zr$(touch${IFS}PWNED).deb";

std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = seed;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return v;
}

std::string version_text(const emu::version_bytes& v) {
  const std::uint8_t five[5] = {v.major, v.minor, v.kind, v.third, v.build};
  char buf[64];
  format_version_text(five, buf, sizeof buf);
  return buf;
}

}  // namespace

const std::vector<fault_info>& fault_catalogue() { return kFaults; }

const fault_info* find_fault(const std::string& name) {
  for (const auto& f : kFaults)
    if (name == f.name) return &f;
  return nullptr;
}

const std::vector<std::string>& demo_products() {
  static const std::vector<std::string> names{"ZR1", "ZR2", "ZR4", "ZRR", "ZR1V2", "ZR2V2", "ZR4V2"};
  return names;
}

int expected_code_for(const fault_info& fault, const std::string& product) {
  const bool second_generation = product.size() > 2 && product.compare(product.size() - 2, 2, "V2") == 0;
  return second_generation && fault.second_generation_code != 0 ? fault.second_generation_code : fault.expected_code;
}

struct demo_environment::impl {
  std::unique_ptr<scaled_clock> clock;
  clock_source* previous_clock = nullptr;
  bool clock_installed = false;
  std::unique_ptr<emu::emulated_bus> bus;  // one per start, so no earlier headset lingers on it
  hid_backend* previous_hid = nullptr;
  bool hid_installed = false;
  std::shared_ptr<emu::headset_model> headset;
  std::unique_ptr<loopback_server> server;
  std::unique_ptr<ed25519_test_key> publisher;
  std::uint16_t product_id = 0;
  std::string product_name;
  std::string firmware_file;
  std::vector<std::uint8_t> container;
  bool running = false;
};

demo_environment::demo_environment() : impl_(std::make_unique<impl>()) {}

demo_environment::~demo_environment() { stop(); }

bool demo_environment::start(const demo_config& config, std::string& error) {
  stop();
  const product_record* product = nullptr;
  for (const product_record* p = kBuiltinProducts; p->product_id != 0; ++p)
    if (config.product == p->name) product = p;
  if (!product) {
    std::string names;
    for (const auto& n : demo_products()) names += (names.empty() ? "" : ", ") + n;
    error = "unknown product " + config.product + " (built-in products: " + names + ")";
    return false;
  }
  // ZR1V2 .. ZR4V2 (hd_25) carry no mesh module: their update has no mesh step.
  const bool second_generation = product->handler == handler_for_key("hd_25");
  if (!is_builtin_zr_product(product->product_id) && !second_generation) {
    error = "the demo has no emulated headset of product " + config.product;
    return false;
  }
  const fault_info* fault = nullptr;
  if (!config.fault.empty()) {
    fault = find_fault(config.fault);
    if (!fault) {
      error = "unknown fault " + config.fault + " (--demo-fault help lists them)";
      return false;
    }
  }
  const std::string f = fault ? fault->name : "";

  impl& d = *impl_;
  d.product_id = product->product_id;
  d.product_name = product->name;
  d.firmware_file = "firmware/" + d.product_name + "_v2.0.img";

  container_spec spec;
  spec.product_id = f == "other-product-container" ? 0x5999u : d.product_id;
  spec.blocks.push_back(block_spec{pattern(config.firmware_bytes, 1), std::nullopt, {}});
  spec.blocks.push_back(block_spec{pattern(config.prompt_bytes, 2), std::nullopt, {}});
  d.container = build_container(spec);
  if (d.container.empty()) {
    error = "the container could not be built";
    return false;
  }
  if (f == "corrupt-container") d.container[d.container.size() - config.prompt_bytes - 1] ^= 0x5A;

  d.server = std::make_unique<loopback_server>();
  if (!d.server->running()) {
    error = "the loopback firmware server did not start";
    d.server.reset();
    return false;
  }
  std::string list = config.list_text;
  if (list.empty()) {
    list = f == "list-without-product" ? "ZRX:v9.9:firmware/other.img\n"
                                       : d.product_name + ":" + kNewListVersion + ":" + d.firmware_file + "\n";
  }
  if (f == "list-unreachable")
    d.server->serve_status("Firmware", 500);
  else
    d.server->serve("Firmware", list);
  // The updater's own list names this build, so the start-up check finds nothing newer.
  d.publisher = std::make_unique<ed25519_test_key>();
  std::string updater_version = build::kProjectVersion;
  std::string installer = std::string("ZRUpdaterSetup-") + build::kProjectVersion + "." + build::kInstallerExtension;
  if (f == "newer-updater" || f == "hostile-updater-name" || f == "updater-signed-by-another-key") {
    updater_version = kNewerUpdaterVersion;
    installer = f == "hostile-updater-name"
                    ? kHostileInstallerName
                    : std::string("ZRUpdaterSetup-") + kNewerUpdaterVersion + "." + build::kInstallerExtension;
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

  std::shared_ptr<emu::zr_headset> first;
  std::shared_ptr<emu::zr_v2_headset> second;
  if (second_generation)
    d.headset = second = std::make_shared<emu::zr_v2_headset>(kVendorId, d.product_id);
  else
    d.headset = first = std::make_shared<emu::zr_headset>(kVendorId, d.product_id);
  emu::headset_model& h = *d.headset;
  h.version = kOldVersion;
  h.version_after_update = f == "old-version" ? kOldVersion : kNewVersion;
  h.name = std::u16string(d.product_name.begin(), d.product_name.end());
  if (f == "busy") h.faults().busy_answers = 2;
  if (f == "silence") h.faults().silent_after_commands = kSilentAfterCommands;
  if (f == "disconnect") h.headset_faults().unplug_after_chunks = kFaultChunk;
  if (f == "chunk-refused") h.headset_faults().refuse_chunk = kFaultChunk;
  // The second generation writes one image: its start is the one refused.
  if (f == "image-refused") h.headset_faults().refuse_start_of_image = second ? 0 : 1;
  if (f == "apply-failed") (second ? second->apply_result : first->apply_result) = 0;
  if (f == "never-returns") h.headset_faults().never_returns = true;

  if (config.speed > 0) {
    d.clock = std::make_unique<scaled_clock>(config.speed);
    d.previous_clock = set_clock(d.clock.get());
    d.clock_installed = true;
  }
  d.bus = std::make_unique<emu::emulated_bus>();
  if (f != "no-headset") d.bus->plug(d.headset);
  if (config.install_hid) {
    d.previous_hid = set_hid_backend(d.bus.get());
    d.hid_installed = true;
  }
  d.running = true;
  return true;
}

void demo_environment::stop() {
  impl& d = *impl_;
  if (!d.running) return;
  d.running = false;
  d.server.reset();
  if (d.hid_installed) set_hid_backend(d.previous_hid);
  d.hid_installed = false;
  if (d.clock_installed) set_clock(d.previous_clock);
  d.clock_installed = false;
}

void demo_environment::end_devices() {
  if (impl_->bus) impl_->bus->unplug_all();
}

std::string demo_environment::base_url() const { return impl_->server ? impl_->server->base_url() : std::string(); }
std::string demo_environment::ca_file() const { return impl_->server ? impl_->server->ca_file() : std::string(); }
emu::emulated_bus& demo_environment::bus() { return *impl_->bus; }
emu::headset_model& demo_environment::headset() { return *impl_->headset; }
std::uint16_t demo_environment::product_id() const { return impl_->product_id; }
const std::string& demo_environment::product_name() const { return impl_->product_name; }
std::string demo_environment::old_version() const { return normalize_version(version_text(kOldVersion)); }
std::string demo_environment::new_version() const { return normalize_version(kNewListVersion); }
const std::string& demo_environment::firmware_file() const { return impl_->firmware_file; }
const std::vector<std::uint8_t>& demo_environment::container() const { return impl_->container; }

void demo_environment::serve(const std::string& relative_path, const std::vector<std::uint8_t>& body) {
  if (impl_->server) impl_->server->serve(relative_path, body);
}

std::string demo_environment::publisher_key() const {
  return impl_->publisher && impl_->publisher->valid() ? impl_->publisher->public_key_base64() : std::string();
}

bool demo_environment::headset_updated() const {
  return impl_->headset && normalize_version(version_text(impl_->headset->version)) == new_version();
}

void export_environment(const demo_environment& demo) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the demo is set up before any worker starts
  ::setenv("ZR_UPDATER_BASE_URL", demo.base_url().c_str(), 1);
  trust_ca_file_in_process(demo.ca_file());
}

}  // namespace zr::demo
