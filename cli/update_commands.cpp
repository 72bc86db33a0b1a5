// SPDX-License-Identifier: GPL-3.0-or-later
// info, check, update and self-update: the flow of the desktop program's screens, driven from
// the terminal through the same controller and flow steps.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/device_controller.hpp"
#include "app/headless_update.hpp"
#include "catalogue/attached.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/identity.hpp"
#include "catalogue/registry.hpp"
#include "cli/commands.hpp"
#include "cli/interrupt.hpp"
#include "cli/terminal_output.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "device/version.hpp"
#include "emulator/demo/demo.hpp"
#include "online/server.hpp"
#include "platform/clock.hpp"
#include "platform/hid_record.hpp"
#include "platform/hid_replay.hpp"
#include "platform/input_file.hpp"
#include "platform/instance_lock.hpp"
#include "platform/log.hpp"
#include "platform/platform_services.hpp"
#include "platform/progress.hpp"
#include "platform/sha256.hpp"
#include "platform/utf8_path.hpp"
#include "procedures/container.hpp"
#include "procedures/container_check.hpp"
#include "zr/build_config.hpp"

namespace zr::cli {

namespace {

struct common_options {
  demo_options demo;
  bool json = false;
  double timeout_s = 10.0;
  std::uint16_t product = 0;  // --product: 0 for whichever headset is plugged in
  std::string record;         // --record FILE
  bool verbose = false;       // --verbose: the URL of a failed fetch
};

// The record's note of what was run: the firmware file as given (or the server's) and its
// digest where it can be known before the run.
hid_record_header record_header_for(const std::string& command, const std::string& firmware,
                                    const demo::demo_environment* demo, double demo_speed) {
  hid_record_header h;
  h.program = std::string("zr-updater-cli ") + build::kProjectVersion;
  h.command = command;
  h.clock = "real";
  h.firmware = firmware.empty() ? "server" : firmware;
  if (!firmware.empty()) {
    std::vector<std::uint8_t> bytes;
    std::string ignored;  // an unreadable file is refused by the container check that follows
    if (read_input_file(utf8_path(firmware), kContainerSizeLimit, "the 256 MiB a container may hold", bytes, ignored))
      h.sha256 = sha256_hex(bytes.data(), bytes.size());
  }
  if (demo) {
    h.product = demo->product_name();
    // The demo's clock runs faster: the machine's jitter shows as that much more of its time.
    h.wait_tolerance_ms =
        static_cast<std::int64_t>(static_cast<double>(kRealWaitToleranceMs) * std::max(1.0, demo_speed));
    const demo::demo_config defaults;
    h.demo_firmware_bytes = defaults.firmware_bytes;
    h.demo_prompt_bytes = defaults.prompt_bytes;
    if (firmware.empty()) h.sha256 = sha256_hex(demo->container().data(), demo->container().size());
  }
  return h;
}

// The headset to work on, or nothing once the final line says why none can be: the procedures
// open a product by its ID, so several headsets must be narrowed to one product, and two of
// one product cannot be told apart at all.
std::optional<std::uint16_t> pick_headset(terminal_output& out, std::uint16_t wanted) {
  register_handlers();
  const headset_choice c = choose_headset(list_attached_headsets(), wanted);
  switch (c.v) {
    case headset_choice::verdict::one_or_none: return c.product_id;
    case headset_choice::verdict::several:
      out.result(kErrDeviceNotFound,
                 std::to_string(c.count) + " headsets are connected (" + c.headsets +
                     "): pick one with --product ID, or connect one at a time; nothing was written to a headset",
                 json_object().add("outcome", "several_headsets").add("headsets", c.headsets));
      return std::nullopt;
    case headset_choice::verdict::same_twice:
      out.result(kErrDeviceNotFound,
                 std::to_string(c.count) + " headsets " + c.headsets +
                     " are connected, and the updater cannot tell two headsets of one product apart: connect one at "
                     "a time; nothing was written to a headset",
                 json_object().add("outcome", "same_product_twice").add("headsets", c.headsets));
      return std::nullopt;
  }
  return std::nullopt;
}

// Each transfer of the update worker as a bar of its own image.
class transfer_bar final : public transfer_observer {
 public:
  explicit transfer_bar(terminal_output& out) : out_(out) {}
  void on_transfer(int image_index, std::uint64_t sent, std::uint64_t total) override {
    std::string label = "Image " + std::to_string(image_index);
    out_.progress("image" + std::to_string(image_index), label, sent, total);
  }

 private:
  terminal_output& out_;
};

// What every device command sets up: the real services (or the demo in their place), the
// output, and the routes of diagnostic lines and transfer progress into it.
class session {
 public:
  explicit session(const common_options& o) : out_(choose_output_mode(o.json)), sink_(out_), bar_(out_) {}

  // False (with the final line written) when the record cannot be written or the demo cannot
  // start. command and firmware are what the record's first line names.
  bool open(const common_options& o, const std::string& command, const std::string& firmware = {}) {
    std::shared_ptr<std::FILE> record_file;
    if (!o.record.empty()) {
      // Before anything else, so that an unwritable record stops a run that has not begun.
      std::string error;
      std::error_code ec;
      if (!firmware.empty() && std::filesystem::equivalent(utf8_path(o.record), utf8_path(firmware), ec))
        error = "cannot write the record " + o.record + ": it is the firmware file";
      else
        record_file = open_record_file(o.record, error);
      if (!record_file) {
        out_.result(kExitFailure, error + "; nothing was done", json_object().add("outcome", "record_refused"));
        return false;
      }
    }
    install_platform_services();
    out_.start_status_ticker();
    previous_log_ = set_log_sink(&sink_);
    previous_observer_ = set_transfer_observer(&bar_);
    if (o.demo.active()) {
      demo::demo_config config;
      config.product = o.demo.product.empty() ? "ZR1" : o.demo.product;
      config.fault = o.demo.fault;
      config.speed = o.demo.speed;
      std::string error;
      demo_ = std::make_unique<demo::demo_environment>();
      if (!demo_->start(config, error)) {
        out_.result(kExitFailure, "the demo could not start: " + error, json_object().add("outcome", "demo_failed"));
        return false;
      }
      demo::export_environment(*demo_);
      device_controller& controller = device_controller::instance();
      controller_options options = controller.options();
      options.history_marks_demo = true;
      controller.set_options(std::move(options));
      // The server's own folder, holding its CA file: an ending at once must not leave it.
      demo_folder_ = demo_->folder();
      if (!demo_folder_.empty()) remove_on_forced_end(demo_folder_);
      out_.info("Demo: an emulated " + demo_->product_name() + " at firmware " + demo_->old_version());
      out_.info("Demo firmware server: " + demo_->base_url());
    }
    if (record_file) {
      recorder_ = std::make_unique<hid_recorder>(
          current_hid(), std::move(record_file),
          record_header_for(command, firmware, demo_.get(), o.demo.active() ? o.demo.speed : 1.0));
      previous_hid_ = set_hid_backend(recorder_.get());
    }
    return true;
  }

  ~session() {
    // Above the demo's bus: out before the demo restores what it replaced.
    if (recorder_) set_hid_backend(previous_hid_);
    demo_.reset();
    if (!demo_folder_.empty()) forget_temporary(demo_folder_);
    set_log_sink(previous_log_);
    set_transfer_observer(previous_observer_);
  }

  terminal_output& out() { return out_; }
  demo::demo_environment* demo() { return demo_.get(); }

 private:
  terminal_output out_;
  diagnostic_sink sink_;
  transfer_bar bar_;
  log_sink* previous_log_ = nullptr;
  transfer_observer* previous_observer_ = nullptr;
  std::unique_ptr<demo::demo_environment> demo_;
  std::string demo_folder_;
  std::unique_ptr<hid_recorder> recorder_;
  hid_backend* previous_hid_ = nullptr;
};

// The handler key whose table the product's record uses ("hd_25"), or empty.
std::string handler_key_of(std::uint16_t product_id) {
  const product_record* record = product_id ? find_product(product_id) : nullptr;
  if (!record || !record->handler) return {};
  for (int order = 1; order <= kHandlerKeyCount; ++order)
    if (handler_for_key(handler_key(order)) == record->handler) return std::string(handler_key(order));
  return {};
}

// What the command line refuses after detection and before anything is written, and how.
struct refusal {
  int code = 0;
  std::string meaning;
  std::string outcome;
  int exit_status = kExitFailure;
};

// The CLI's events: phases, the verdict, the confirmation and the button prompt.
class cli_events final : public headless_events {
 public:
  cli_events(terminal_output& out, bool assume_yes, const headless_options& options, bool verbose)
      : out_(out), yes_(assume_yes), options_(options), verbose_(verbose) {}

  // Set when confirm_update refused on the command line's own grounds.
  const std::optional<refusal>& refused() const { return refused_; }

  void on_phase(phase p) override {
    switch (p) {
      case phase::detecting: out_.phase("detecting", "Detecting the headset..."); break;
      case phase::checking: out_.phase("checking", "Checking the firmware list..."); break;
      case phase::downloading: out_.phase("downloading", "Downloading the firmware..."); break;
      case phase::updating: out_.phase("updating", "Updating the firmware (do not unplug the headset)..."); break;
      case phase::finished: out_.phase("finished", "Update complete."); break;
    }
  }

  void on_detected(const device_controller& controller) override {
    const device_state c = controller.state();
    const firmware_list_result& info = c.version_info;
    std::string model = c.model_name.empty() ? "No Device" : c.model_name;
    out_.info("Headset: " + model + " (" + c.identity.product_id_text + ")");
    out_.info("Current version: " + (c.current_version.empty() ? std::string("0.0") : c.current_version));
    if (c.version_list_fetched || options_.local_firmware.empty())
      out_.info(
          "Newest version: " + (c.latest_version.empty() ? std::string("0.0") : normalize_version(c.latest_version)) +
          (info.found ? "" : " (the list has no firmware for this headset)"));
    else
      out_.info("Newest version: unknown (the firmware list could not be fetched" +
                (c.list_fetch_failure.cause.empty() ? "" : " from " + describe(c.list_fetch_failure, verbose_)) + ")");
    for (const auto& e : info.entries)
      out_.info("  " + e.language + ": " + normalize_version(e.version) + "  " + e.file);
    json_object j;
    j.add("event", "detected")
        .add("model", c.model_name)
        .add("product_id", c.identity.product_id_text)
        .add("current_version", c.current_version)
        .add("latest_version", normalize_version(c.latest_version))
        .add("found", info.found)
        .add("up_to_date", c.up_to_date)
        .add("files_differ", info.files_differ);
    std::string entries = "[";
    for (std::size_t i = 0; i < info.entries.size(); ++i) {
      const auto& e = info.entries[i];
      if (i) entries += ",";
      entries += json_object()
                     .add("language", e.language)
                     .add("version", normalize_version(e.version))
                     .add("file", e.file)
                     .str();
    }
    j.add_raw("entries", entries + "]");
    out_.json_event(j);
  }

  bool confirm_update(const device_controller& c) override {
    if (!options_.local_firmware.empty()) {
      // The file passed its own check before detection; now the headset's update decides.
      firmware_source source;
      source.file_path = options_.local_firmware.c_str();
      const std::uint16_t product_id = c.state().product_id;
      container_finding f = check_container_for(source, product_id, handler_key_of(product_id));
      if (!f.ok()) {
        refused_ =
            refusal{f.code, describe(f) + "; nothing was written to the headset", "firmware_refused", kExitFailure};
        return false;
      }
    } else if (!options_.expect_version.empty()) {
      const std::string installs = normalize_version(installed_version(c));
      if (normalize_version(options_.expect_version) != installs) {
        refused_ = refusal{kUpdateNoFirmware,
                           "--expect-version " + options_.expect_version +
                               " differs from the version the list entry installs (" + installs +
                               "); nothing was written to the headset",
                           "bad_expected_version", kExitUsage};
        return false;
      }
    }
    if (yes_) return true;
    if (out_.mode() == output_mode::json) return false;
    std::string to = normalize_version(installed_version(c));
    if (!options_.local_firmware.empty()) to = options_.local_firmware;
    // No ticker over what the user types.
    struct held_status {
      terminal_output& out;
      explicit held_status(terminal_output& o) : out(o) { out.hold_status(true); }
      ~held_status() { out.hold_status(false); }
      held_status(const held_status&) = delete;
      held_status& operator=(const held_status&) = delete;
    } held(out_);
    out_.info("Update the headset from " + c.state().current_version + " to " + to + " now? [y/N]");
    std::string answer;
    // The question holds this thread: an interrupt ends the process at once (nothing runs yet).
    interrupt_scope asking(read_only_interrupt_hooks(out_, "update"));
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes";
  }

  void on_prompt(const std::string& text, const std::string& button) override { out_.prompt(text, button); }
  void on_prompt_done() override { out_.prompt_done(); }

 private:
  // The version the chosen list entry brings: the picked entry itself, as the version wait takes
  // it, so entries that share a file are told apart here too.
  static std::string installed_version(const device_controller& c) {
    const std::optional<firmware_list_entry> e = c.selected_entry();
    return e ? e->version : c.state().latest_version;
  }

  terminal_output& out_;
  bool yes_;
  const headless_options& options_;
  bool verbose_;
  std::optional<refusal> refused_;
};

int exit_status_of(const headless_result& r) {
  switch (r.outcome) {
    case headless_outcome::updated:
    case headless_outcome::up_to_date: return kExitOk;
    case headless_outcome::update_available: return kExitUpdateAvailable;
    case headless_outcome::bad_language: return kExitUsage;
    default: return kExitFailure;
  }
}

// The final line's text for the outcomes the command line words itself.
std::string final_meaning(const headless_result& r, const headless_options& h, const device_state& c, bool verbose) {
  switch (r.outcome) {
    case headless_outcome::detect_failed:
      if (verbose && !c.list_fetch_failure.url.empty()) return r.meaning + " (" + c.list_fetch_failure.url + ")";
      return r.meaning;
    case headless_outcome::download_failed:
      if (verbose && !c.download_failure.url.empty()) return r.meaning + " (" + c.download_failure.url + ")";
      return r.meaning;
    case headless_outcome::declined: return r.meaning + " (answer y, or give --yes)";
    case headless_outcome::bad_language: {
      const firmware_list_result& info = c.version_info;
      if (!c.version_list_fetched && !h.local_firmware.empty())
        return "--language " + h.language + " needs the version list, which could not be fetched";
      if (info.entries.empty())
        return "--language " + h.language + ": the version list has no entries for this headset";
      std::string names;
      for (const auto& e : info.entries) names += (names.empty() ? "" : ", ") + e.language;
      return "--language " + h.language + ": the list has no such entry for this headset (it has " + names + ")";
    }
    case headless_outcome::update_failed:
      return explain_update_failure(r.code, r.meaning,
                                    container_needs_for_key(handler_key_of(c.product_id)).every_failure_is_mismatch);
    default: return r.meaning;
  }
}

void report(terminal_output& out, const headless_result& r, const headless_options& h, device_controller& c,
            bool verbose) {
  // A detection that outlived its join after the time limit may still be writing the version.
  const std::string version = c.any_worker_alive() ? std::string() : c.state().current_version;
  json_object extra;
  extra.add("outcome", outcome_id(r.outcome)).add("current_version", version);
  std::string meaning = final_meaning(r, h, c.state(), verbose);
  // What the update left undone closes the last line, where the user looks.
  if (r.warning != update_warning::none) {
    extra.add("warning", update_warning_text(r.warning));
    meaning += ". Warning: " + std::string(update_warning_text(r.warning));
  }
  out.result(r.code, meaning, extra);
}

int run_flow(const common_options& o, headless_options h, bool assume_yes, const std::string& command) {
  session s(o);
  if (!s.open(o, command, h.local_firmware)) return kExitFailure;
  terminal_output& out = s.out();
  if (!h.local_firmware.empty()) {
    // Said before the headset is looked for: nothing about the file depends on it.
    firmware_source source;
    source.file_path = h.local_firmware.c_str();
    container_finding f = check_container(source);
    if (!f.ok()) {
      out.result(f.code, describe(f) + "; nothing was written to the headset",
                 json_object().add("outcome", "firmware_refused"));
      return kExitFailure;
    }
  }
  instance_lock lock;
  if (!take_headset_lock(out, lock, o.demo.active())) return kExitFailure;
  const std::optional<std::uint16_t> headset = pick_headset(out, o.product);
  if (!headset) return kExitFailure;
  device_controller& controller = device_controller::instance();
  controller_options options = controller.options();
  options.only_product = *headset;
  options.download_progress = [&out](std::uint64_t received, std::optional<std::uint64_t> total) {
    out.progress("download", "Download", received, total.value_or(0));
  };
  controller.set_options(options);
  // The output goes with this command: once every worker has ended, nothing tells it any more.
  const auto end_progress = [&controller] {
    controller.wait_for_all_workers();
    controller_options o = controller.options();
    o.download_progress = nullptr;
    controller.set_options(std::move(o));
  };
  h.detect_limit_ms = detection_limit_ms(o.timeout_s, o.demo);
  headless_stop stop;
  h.stop = &stop;
  cli_events events(out, assume_yes, h, o.verbose);
  interrupt_hooks hooks = flow_interrupt_hooks(out, stop, command);
  hooks.final_line = [&out, &controller, line = std::move(hooks.final_line)](interrupt_kind kind) {
    // The process ends at once, while the update worker may still run: its attempt is
    // recorded now.
    controller.record_interrupted_attempt();
    if (std::string w = controller.history_warning(); !w.empty()) out.warning(w);
    line(kind);
  };
  interrupt_scope interrupts(std::move(hooks));
  headless_result r = run_headless_update(controller, h, events);
  if (r.outcome == headless_outcome::interrupted) {
    // Recorded before the final line, so that a history that cannot be written is said; the
    // worker may take a while yet to notice the stop.
    controller.record_interrupted_attempt();
    if (std::string w = controller.history_warning(); !w.empty()) out.warning(w);
    if (auto claim = claim_final_line()) report_flow_interrupted(out, r, stop, command);
    end_progress();
    return interrupt_exit_status(first_interrupt());
  }
  int status = exit_status_of(r);
  if (std::string w = controller.history_warning(); !w.empty()) out.warning(w);
  if (auto claim = claim_final_line()) {
    if (const auto& refused = events.refused()) {
      out.result(
          refused->code, refused->meaning,
          json_object().add("outcome", refused->outcome).add("current_version", controller.state().current_version));
      status = refused->exit_status;
    } else {
      report(out, r, h, controller, o.verbose);
    }
  }
  end_progress();
  return status;
}

// info: the identity texts, read directly like the detection worker's first steps.
int run_info(const common_options& o) {
  session s(o);
  if (!s.open(o, "info")) return kExitFailure;
  terminal_output& out = s.out();
  interrupt_scope interrupts(read_only_interrupt_hooks(out, "command"));
  instance_lock lock;
  if (!take_headset_lock(out, lock, o.demo.active())) return kExitFailure;
  const std::optional<std::uint16_t> headset = pick_headset(out, o.product);
  if (!headset) return kExitFailure;
  out.phase("detecting", "Detecting the headset...");
  const std::int64_t deadline = now_ms() + detection_limit_ms(o.timeout_s, o.demo);
  std::uint16_t pid = 0;
  const product_record* product = nullptr;
  std::string version;
  for (;;) {
    pid = *headset == 0 ? find_any_product() : find_device_path(nullptr, *headset) != 0 ? *headset : std::uint16_t{0};
    product = pid ? find_product(pid) : nullptr;
    if (product && product->handler && product->handler->read_version) {
      char buf[kTextSlotBufferSize] = {};
      if (product->handler->read_version(pid, buf, static_cast<int>(sizeof buf)) == 0) {
        buf[sizeof buf - 1] = '\0';
        version = buf;
        if (!version.empty() && version != "0" && version != "0.0") break;
      }
    }
    if (now_ms() >= deadline) {
      json_object extra;
      extra.add("outcome", pid && !product ? "unknown_product" : "detect_timeout");
      out.result(kErrDeviceNotFound,
                 pid && !product ? "the attached headset is not a supported product"
                                 : "no headset reported its firmware version in time (connection failure)",
                 extra);
      return kExitFailure;
    }
    sleep_ms(500);
  }
  device_identity id = read_device_identity(pid, version);
  std::string model;
  std::string name = read_device_name(model);
  // A text the headset's family does not report would otherwise end its line in nothing.
  auto shown = [](const std::string& text) { return text.empty() ? std::string("(not reported)") : text; };
  out.info("Model:             " + shown(model));
  out.info("Product:           " + shown(name) + " (" + id.product_id_text + ")");
  out.info("Firmware version:  " + shown(id.version));
  out.info("Bluetooth version: " + shown(id.bt_version));
  out.info("Bluetooth address: " + shown(id.bt_address));
  out.info("Module version:    " + shown(id.module_version));
  json_object extra;
  extra.add("outcome", "identified")
      .add("model", model)
      .add("name", name)
      .add("product_id", id.product_id_text)
      .add("version", id.version)
      .add("bt_version", id.bt_version)
      .add("bt_address", id.bt_address)
      .add("module_version", id.module_version);
  out.result(kOk, "headset identified", extra);
  return kExitOk;
}

void add_common(CLI::App* cmd, common_options& o) {
  add_demo_options(cmd, o.demo);
  cmd->add_flag("--json", o.json, "JSON lines on standard output; diagnostic lines go to standard error");
  cmd->add_option("--timeout", o.timeout_s, "seconds to wait for the headset (default 10)")
      ->check(number_in_range("--timeout", "a number of seconds", kMinTimeoutSeconds, kMaxTimeoutSeconds));
  add_product_option(cmd, o.product);
  cmd->add_flag("--verbose", o.verbose, "name the URL of a fetch that failed");
  cmd->add_option("--record", o.record,
                  "write every HID call of the run to FILE as JSON lines (zr-updater-cli replay plays it back)")
      ->type_name("FILE");
}

// A command that fetches from the firmware server refuses, as a usage error, an override in
// the environment that the services would refuse (and so reach the built-in server instead,
// or fail every fetch). The demo puts its own in place.
void refuse_unusable_server_environment(CLI::App* cmd) {
  cmd->parse_complete_callback([cmd] {
    CLI::Option* demo = cmd->get_option_no_throw("--demo");
    if (demo && demo->count() > 0) return;
    if (std::string why = server_environment_problem(); !why.empty()) throw CLI::ConversionError(why);
  });
}

constexpr const char* kExitFooter =
    "Exit status: 0 success (or up to date), 1 failure or an update not started (the result code is in the output), "
    "2 usage error, 10 an update is available (check).";

}  // namespace

bool take_headset_lock(terminal_output& out, instance_lock& lock, bool demo) {
  if (demo) return true;
  std::string error;
  switch (lock.try_take(error)) {
    case instance_lock::result::taken: return true;
    case instance_lock::result::busy:
      out.result(kErrDeviceNotFound,
                 "another updater is working on the headset (the desktop program or another zr-updater-cli); run "
                 "this again once it has finished; nothing was written to the headset",
                 json_object().add("outcome", "another_updater"));
      return false;
    case instance_lock::result::failed:
      out.warning("cannot make sure that no other updater is working on the headset: " + error);
      return true;
  }
  return true;
}

void register_update_commands(CLI::App& app, int& exit_code) {
  app.footer(kExitFooter);

  auto info_opts = std::make_shared<common_options>();
  CLI::App* info = app.add_subcommand("info", "Show the connected headset's model, versions and address");
  add_common(info, *info_opts);
  info->callback([info_opts, &exit_code] {
    if (handle_demo_fault_help(info_opts->demo)) {
      exit_code = kExitOk;
      return;
    }
    reject_demo_options_without_demo(info_opts->demo);
    exit_code = run_info(*info_opts);
  });

  auto check_opts = std::make_shared<common_options>();
  CLI::App* check = app.add_subcommand("check", "Compare the headset's firmware with the server's list");
  add_common(check, *check_opts);
  refuse_unusable_server_environment(check);
  check->footer(
      "Exit status: 0 up to date, 10 update available, 1 failure or no firmware for this product, 2 usage error.");
  check->callback([check_opts, &exit_code] {
    if (handle_demo_fault_help(check_opts->demo)) {
      exit_code = kExitOk;
      return;
    }
    reject_demo_options_without_demo(check_opts->demo);
    headless_options h;
    h.check_only = true;
    exit_code = run_flow(*check_opts, h, true, "check");
  });

  struct update_options {
    common_options common;
    std::string firmware;
    std::string expect_version;
    std::string language;
    bool yes = false;
  };
  auto up = std::make_shared<update_options>();
  CLI::App* update =
      app.add_subcommand("update", "Update the headset's firmware (detection, list, download, update, version check)");
  add_common(update, up->common);
  refuse_unusable_server_environment(update);
  // Checked by the command itself, which can say what is wrong with the file.
  update->add_option("--firmware", up->firmware, "install this local firmware file instead of the server's")
      ->check(CLI::Validator(
          [](std::string& text) {
            // An empty name would otherwise mean the server's firmware.
            if (text.empty()) throw CLI::ConversionError("--firmware expects the name of a firmware file");
            return std::string();
          },
          "FILE"));
  update->add_option("--expect-version", up->expect_version,
                     "the version the restarted headset must report (makes the check strict)");
  update->add_option("--language", up->language, "install the list entry of this language");
  update->add_flag("-y,--yes", up->yes, "do not ask before updating");
  update->callback([up, &exit_code] {
    if (handle_demo_fault_help(up->common.demo)) {
      exit_code = kExitOk;
      return;
    }
    reject_demo_options_without_demo(up->common.demo);
    headless_options h;
    h.local_firmware = up->firmware;
    h.expect_version = up->expect_version;
    h.language = up->language;
    exit_code = run_flow(up->common, h, up->yes, "update");
  });

  register_self_update_command(app, exit_code);
  refuse_unusable_server_environment(app.get_subcommand("self-update"));
}

}  // namespace zr::cli
