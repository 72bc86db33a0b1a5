// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The updater's check for a newer version of itself, run once when the main window first
// shows. A newer updater cannot be declined into going on: every path after one is found ends
// the process with exit code 0. An installer is opened only after its publisher signature
// checks out.
#include <optional>
#include <string>

#include "online/fetch.hpp"
#include "zr/build_config.hpp"

namespace zr {

// This build's version, compared as four numbers (1.0.0 is 1.0.0.0).
inline constexpr const char* kUpdaterVersion = build::kProjectVersion;

inline constexpr const char* kDownloadFailedText = "Download failed.";

// The publisher's detached signature of an installer is published at its URL + this suffix.
inline constexpr const char* kSignatureSuffix = ".sig";

// What the check shows and does outside the core. The GUI implements it with its popups and
// dialogs; the command line and the tests with their own.
class updater_ui {
 public:
  virtual ~updater_ui() = default;
  // The network-error popup, modal over the dimmed main window.
  virtual void show_network_error() = 0;
  // Why a fetch failed, told before the popup that follows it (which does not say it); the
  // core also writes it to the debug channel.
  virtual void fetch_failed(const fetch_failure& failure) { (void)failure; }
  // The new-updater popup with the list's version text; true only for its confirm button.
  virtual bool confirm_new_updater(const std::string& version) = 0;
  // The save dialog (overwrite confirmed by the dialog); nothing when the user cancels.
  virtual std::optional<std::string> choose_installer_path(const std::string& proposed_name, const std::string& filter,
                                                           const std::string& extension) = 0;
  // The wait cursor, shown while the installer downloads and is checked.
  virtual void begin_wait() = 0;
  virtual void end_wait() = 0;
  // A message box with kDownloadFailedText and the error icon.
  virtual void show_download_failed() = 0;
  // An installer whose signature did not verify; the desktop program shows the same box.
  virtual void show_signature_failed() { show_download_failed(); }
  // The list's file part gives no safe file name (installer_file_name), so nothing was fetched;
  // the desktop program shows the same box.
  virtual void show_unsafe_installer_name(const std::string& /*file_part*/) { show_download_failed(); }
  // Hands the checked installer to the desktop's opener (platform/opener.hpp), not waited
  // for. False when it could not be opened; the user has been told then.
  virtual bool open_file(const std::string& path) = 0;
  // Ends the process. The real one does not return; a test's may, and the check then returns.
  virtual void end_process(int exit_code) = 0;
};

struct self_update_settings {
  std::string updater_key = build::kUpdaterKey;
  std::string current_version = kUpdaterVersion;
  std::string publisher_key = build::kPublisherKey;  // PEM, or its base64 body
  // When not empty, the installer must also pass the system's code-signature check as signed
  // by this publisher (platform/code_signature.hpp).
  std::string publisher_identity = build::kPublisherIdentity;
  std::string installer_filter = build::kInstallerFilter;
  std::string installer_extension = build::kInstallerExtension;
};

enum class self_update_outcome {
  network_error,          // the list could not be fetched; the program goes on
  no_update,              // no entry, or not newer; the program goes on
  declined,               // the user did not confirm; ended
  save_cancelled,         // the save dialog was cancelled; ended
  download_failed,        // the download or signature fetch failed; ended, no file left
  unsafe_installer_name,  // the list's file name refused before anything was fetched; ended
  signature_failed,       // the installer's signature (or its code signature) did not verify; ended, no file left
  opened,                 // the checked installer was handed to the desktop's opener; ended
  open_failed,            // the checked installer is saved, but the opener could not open it; ended
  no_publisher_key,       // a newer updater is listed, but this build has no key to check it; goes on
};

// The file name a list's file part gives the installer: its last '/'-separated component,
// when that is made of letters, digits and ".-_+~" only and is not "." or ".."; empty
// otherwise. The name reaches a save dialog, a path and the desktop's opener, so nothing in
// it may read as a folder, a control character or shell syntax.
std::string installer_file_name(const std::string& file_part);

// Runs the check against the base URL of the firmware server (ends in '/'). Returns only when
// the program goes on, unless ui.end_process returns. Without a publisher key no newer
// updater is offered (its installer could never be checked); a debug line says so.
self_update_outcome check_for_new_updater(const std::string& base_url, updater_ui& ui);
self_update_outcome check_for_new_updater(const std::string& base_url, updater_ui& ui,
                                          const self_update_settings& settings);

}  // namespace zr
