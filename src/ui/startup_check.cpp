// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/startup_check.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "online/server.hpp"
#include "platform/json_text.hpp"
#include "platform/opener.hpp"
#include "platform/temporaries.hpp"
#include "ui/app.hpp"
#include "ui/main_dialog.hpp"
#include "ui/popups.hpp"

namespace zr::ui {

// Puts Qt dialogs behind the self-update check and chooses what the program runs against.
// run_startup_check builds a qt_updater_ui on the stack and passes it to check_for_new_updater,
// which asks its questions through it and returns an outcome. The popups block in nested event
// loops, so the window still gets events meanwhile. The hook below is empty until someone sets it,
// and calling an empty std::function throws, so test it first.
std::function<void()> on_start_pressed;

namespace {
// Runs a result popup modally over the opaque overlay of the main window.
int run_over_overlay(QWidget* main, QDialog& popup) {
  dimmed_overlay overlay;
  if (main) {
    overlay.create_over(main);
    overlay.setEnabled(false);
  }
  // Returns only when the popup is closed; the overlay has to outlive this call, so it is a local
  // of this function.
  int r = popup.exec();
  overlay.hide();
  return r;
}
}  // namespace

void qt_updater_ui::show_network_error() {
  network_error_popup popup(main_);
  run_over_overlay(main_, popup);
}

// The version is ignored, and every result but Accepted counts as a no.
bool qt_updater_ui::confirm_new_updater(const std::string&) {
  new_updater_popup popup(main_);
  return run_over_overlay(main_, popup) == QDialog::Accepted;
}

std::optional<std::string> qt_updater_ui::choose_installer_path(const std::string& proposed_name,
                                                                const std::string& filter,
                                                                const std::string& extension) {
  QFileDialog dialog(main_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(qs(filter));
  // Added when the typed name has no extension: with the suffix "bin", "setup" becomes
  // "setup.bin".
  dialog.setDefaultSuffix(qs(extension));
  dialog.selectFile(qs(proposed_name));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setOption(QFileDialog::ReadOnly, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

void qt_updater_ui::begin_wait() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Lets the cursor change show before the caller blocks the event loop. Override cursors stack,
  // so each begin_wait needs exactly one end_wait.
  QApplication::processEvents();
}

void qt_updater_ui::end_wait() { QApplication::restoreOverrideCursor(); }

void qt_updater_ui::show_download_failed() { message_box(main_, QString::fromLatin1(kDownloadFailedText), true); }

void qt_updater_ui::show_unsafe_installer_name(const std::string& file_part) {
  qDebug("self-update: the updater list names the installer %s, which is no safe file name; not downloaded",
         json_quote(file_part).c_str());
  show_download_failed();
}

bool qt_updater_ui::open_file(const std::string& path) {
  std::string error;
  if (open_with_desktop(path, error)) return true;
  message_box(main_, QStringLiteral("The installer could not be opened: %1").arg(qs(error)), true);
  return false;
}

void qt_updater_ui::end_process(int exit_code) {
  // Flushed first, so that printed output is out even if removing the folders goes wrong. The
  // function does not return to the check.
  std::fflush(nullptr);
  // std::exit skips the program's own objects, the demo's folder among them.
  remove_registered_temporaries();
  std::exit(exit_code);  // NOLINT(concurrency-mt-unsafe): the check runs before any worker starts
}

self_update_outcome run_startup_check(main_dialog& dialog, const self_update_settings& settings) {
  qt_updater_ui ui(&dialog);
  const self_update_outcome r = check_for_new_updater(firmware_server_base_url(), ui, settings);
  if (r == self_update_outcome::no_publisher_key)
    qDebug("self-update: a newer updater is listed, but this build has no publisher key to check it; not offered");
  return r;
}

void run_startup_check(main_dialog& dialog) { run_startup_check(dialog, self_update_settings{}); }

// Without --demo the default session is used: ok is true and end_devices is empty. With --demo but
// a null starter, ok is false and error holds the text, so callers must look at ok first.
session start_session(const program_options& options, demo_starter demo) {
  if (!options.demo) return session{};
  if (!demo) {
    session s;
    s.ok = false;
    s.error = "this program has no demo";
    return s;
  }
  return demo(options);
}

}  // namespace zr::ui
