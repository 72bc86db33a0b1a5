// SPDX-License-Identifier: GPL-3.0-or-later
// self-update: the updater's check for a newer version of itself, with the terminal standing
// in for the popups and the save dialog.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.hpp"
#include "cli/interrupt.hpp"
#include "cli/terminal_output.hpp"
#include "emulator/demo/demo.hpp"
#include "online/self_update.hpp"
#include "online/server.hpp"
#include "platform/log.hpp"
#include "platform/opener.hpp"
#include "platform/platform_services.hpp"
#include "platform/utf8_path.hpp"

namespace zr::cli {

namespace {

struct self_update_options {
  std::string output;
  bool run = false;
  bool json = false;
  bool verbose = false;
  demo_options demo;
};

class cli_updater_ui final : public updater_ui {
 public:
  cli_updater_ui(terminal_output& out, const self_update_options& o) : out_(out), o_(o) {}

  void fetch_failed(const fetch_failure& failure) override { failure_ = failure; }
  void show_network_error() override { out_.info("The updater's version list could not be fetched" + from() + "."); }
  // " from HOST: CAUSE" of the last failed fetch (with its URL under --verbose), or nothing.
  std::string from() const { return failure_.cause.empty() ? "" : " from " + describe(failure_, o_.verbose); }
  bool confirm_new_updater(const std::string& version) override {
    new_version_ = version;
    out_.info("A new updater is available: " + version);
    // Without --output there is nowhere to put it: report it and stop.
    return !o_.output.empty();
  }
  std::optional<std::string> choose_installer_path(const std::string& proposed_name, const std::string&,
                                                   const std::string&) override {
    std::filesystem::path p = utf8_path(o_.output);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) p /= proposed_name;
    path_ = utf8_text(p);
    return path_;
  }
  void begin_wait() override { out_.phase("downloading", "Downloading the new updater..."); }
  void end_wait() override {}
  void show_download_failed() override { out_.info(kDownloadFailedText); }
  void show_signature_failed() override { out_.info("The installer's signature did not verify."); }
  void show_unsafe_installer_name(const std::string& file_part) override {
    unsafe_name_ = file_part;
    out_.info("The updater list names the installer " + json_quote(file_part) +
              ", which is not a safe file name (letters, digits and .-_+~ only).");
  }
  bool open_file(const std::string& path) override {
    if (!o_.run) {
      out_.info("Saved the checked installer to " + path);
      return true;
    }
    out_.info("Opening " + path + " with the desktop's opener");
    if (open_with_desktop(path, open_error_)) return true;
    out_.info("The installer could not be opened: " + open_error_);
    return false;
  }
  void end_process(int) override {}

  const std::string& new_version() const { return new_version_; }
  const std::string& path() const { return path_; }
  const std::string& open_error() const { return open_error_; }
  const std::string& unsafe_name() const { return unsafe_name_; }

 private:
  terminal_output& out_;
  const self_update_options& o_;
  std::string new_version_;
  std::string path_;
  std::string open_error_;
  std::string unsafe_name_;  // as the list gives it
  fetch_failure failure_;
};

}  // namespace

void register_self_update_command(CLI::App& app, int& exit_code) {
  auto o = std::make_shared<self_update_options>();
  CLI::App* cmd =
      app.add_subcommand("self-update", "Check for a newer version of this updater and fetch its installer");
  cmd->add_option("--output", o->output, "save the checked installer here (a file, or a directory)");
  cmd->add_flag("--run", o->run, "start the installer once it is saved and checked");
  cmd->add_flag("--json", o->json, "JSON lines on standard output");
  cmd->add_flag("--verbose", o->verbose, "name the URL of a fetch that failed");
  add_demo_options(cmd, o->demo);
  cmd->footer(
      "Exit status: 0 up to date or installer saved, 1 failure, 2 usage error, 10 a newer updater exists (not saved).");
  cmd->callback([o, &exit_code] {
    if (handle_demo_fault_help(o->demo)) {
      exit_code = kExitOk;
      return;
    }
    reject_demo_options_without_demo(o->demo);
    terminal_output out(choose_output_mode(o->json));
    diagnostic_sink sink(out);
    scoped_log_sink log_guard(sink);
    install_platform_services();
    std::unique_ptr<demo::demo_environment> demo_env;
    std::string base = firmware_server_base_url();
    if (o->demo.active()) {
      demo::demo_config config;
      config.product = o->demo.product.empty() ? "ZR1" : o->demo.product;
      config.speed = o->demo.speed;
      config.fault = o->demo.fault;
      demo_env = std::make_unique<demo::demo_environment>();
      std::string error;
      if (!demo_env->start(config, error)) {
        out.result(kExitFailure, "the demo could not start: " + error, json_object().add("outcome", "demo_failed"));
        exit_code = kExitFailure;
        return;
      }
      demo::export_environment(*demo_env);
      base = demo_env->base_url();
    }
    out.phase("checking", "Checking for a newer updater...");
    cli_updater_ui ui(out, *o);
    // An interrupt cancels the fetches, which remove their partly written files themselves.
    interrupt_cancelling_http_client cancelling(current_http_client());
    scoped_http_client http_guard(cancelling);
    interrupt_hooks hooks;
    hooks.request_stop = [] { return stop_reply::stopping; };
    hooks.repeat_ends_at_once = false;
    constexpr const char* kInterruptedText =
        "no installer was saved and nothing is left behind. Run self-update again.";
    hooks.final_line = [&out](interrupt_kind kind) { report_interrupted(out, kind, 0, "", kInterruptedText); };
    interrupt_scope interrupts(std::move(hooks));
    self_update_settings settings;
    if (demo_env) settings.publisher_key = demo_env->publisher_key();
    self_update_outcome r = check_for_new_updater(base, ui, settings);
    json_object extra;
    const final_line_claim claim = claim_final_line();
    if (!claim) return;
    if (first_interrupt() != interrupt_kind::none &&
        (r == self_update_outcome::network_error || r == self_update_outcome::download_failed)) {
      report_interrupted(out, first_interrupt(), 0, "", kInterruptedText);
      exit_code = interrupt_exit_status(first_interrupt());
      return;
    }
    switch (r) {
      case self_update_outcome::no_update:
        out.result(0, std::string("this updater (") + kUpdaterVersion + ") is the newest",
                   extra.add("outcome", "no_update"));
        exit_code = kExitOk;
        break;
      case self_update_outcome::network_error:
        out.result(kExitFailure, "the updater's version list could not be fetched" + ui.from(),
                   extra.add("outcome", "network_error"));
        exit_code = kExitFailure;
        break;
      case self_update_outcome::declined:
        out.result(0, "updater " + ui.new_version() + " is available; use --output PATH to fetch it",
                   extra.add("outcome", "update_available").add("version", ui.new_version()));
        exit_code = kExitUpdateAvailable;
        break;
      case self_update_outcome::save_cancelled:
        out.result(kExitFailure, "no place to save the installer", extra.add("outcome", "save_cancelled"));
        exit_code = kExitFailure;
        break;
      case self_update_outcome::download_failed:
        out.result(kExitFailure, "the installer could not be downloaded" + ui.from(),
                   extra.add("outcome", "download_failed"));
        exit_code = kExitFailure;
        break;
      case self_update_outcome::unsafe_installer_name:
        out.result(kExitFailure,
                   "the updater list names the installer " + json_quote(ui.unsafe_name()) +
                       ", which is not a safe file name, so nothing was downloaded",
                   extra.add("outcome", "unsafe_installer_name")
                       .add("version", ui.new_version())
                       .add("file", ui.unsafe_name()));
        exit_code = kExitFailure;
        break;
      case self_update_outcome::signature_failed:
        out.result(kExitFailure, "the signature did not verify, so the installer was not kept",
                   extra.add("outcome", "signature_failed"));
        exit_code = kExitFailure;
        break;
      case self_update_outcome::no_publisher_key:
        out.result(kExitFailure,
                   "a newer updater is listed, but this build has no publisher key to check its installer, so it "
                   "is not offered",
                   extra.add("outcome", "no_publisher_key"));
        exit_code = kExitFailure;
        break;
      case self_update_outcome::open_failed:
        out.result(kExitFailure,
                   "installer " + ui.new_version() + " saved to " + ui.path() +
                       ", but it could not be opened: " + ui.open_error(),
                   extra.add("outcome", "open_failed").add("version", ui.new_version()).add("path", ui.path()));
        exit_code = kExitFailure;
        break;
      case self_update_outcome::opened:
        out.result(0, "installer " + ui.new_version() + " saved to " + ui.path() + (o->run ? " and opened" : ""),
                   extra.add("outcome", "saved").add("version", ui.new_version()).add("path", ui.path()));
        exit_code = kExitOk;
        break;
    }
  });
}

}  // namespace zr::cli
