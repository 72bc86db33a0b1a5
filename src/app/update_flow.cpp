// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/update_flow.hpp"

#include "device/version.hpp"

namespace zr {

void update_flow::enter_home(window_id home) {
  c_.StopAllWorkers();
  c_.ResetDeviceState();
  c_.targetWindow.store(home);
}

start_choice update_flow::start_pressed() {
  if (c_.AnyWorkerAlive()) return start_choice::busy;
  c_.DiscardCachedFirmware();
  std::uint16_t id = c_.FindKnownProduct();
  if (id != 0) {
    c_.productId = id;
    return start_choice::connecting;
  }
  c_.productId = 0;
  return start_choice::connect_instructions;
}

int update_flow::begin_detection(window_id window) {
  c_.StopDetection();
  c_.StopUpdate();
  c_.ResetDeviceState();
  int result = c_.StartDetection(window);
  if (result != kStartOk) post_message(window, UM_DETECT_FAILED, result, 0);
  return result;
}

void update_flow::detection_done() { c_.StopDetection(); }

void update_flow::detection_timed_out() { c_.StopDetection(); }

void update_flow::enter_versions(window_id window) {
  c_.targetWindow.store(window);
  firmware_list_result info = c_.GetVersionInfo();
  if (info.entries.empty()) return;
  if (c_.selectedFirmwarePath != info.entries.front().file) c_.DiscardCachedFirmware();
  c_.selectedFirmwarePath = info.entries.front().file;
  c_.selectedEntry = 0;
}

std::string update_flow::pick_entry(int index) {
  firmware_list_result info = c_.GetVersionInfo();
  if (index < 0 || static_cast<std::size_t>(index) >= info.entries.size()) return {};
  const firmware_list_entry& entry = info.entries[static_cast<std::size_t>(index)];
  if (c_.selectedFirmwarePath != entry.file) c_.DiscardCachedFirmware();
  c_.selectedFirmwarePath = entry.file;
  c_.selectedEntry = index;
  return normalize_version(entry.version);
}

int update_flow::begin_download(window_id window) {
  c_.StopDetection();
  int result = c_.StartDownload(window);
  if (result != kStartOk) post_message(window, UM_DOWNLOAD_FAILED, result, 0);
  return result;
}

void update_flow::download_finished() { c_.FinishDownload(); }

int update_flow::begin_update(window_id window) {
  c_.StopDetection();
  if (c_.AnyWorkerAlive()) {
    post_message(window, UM_UPDATE_FAILED, kStartBusy, 0);
    return kStartBusy;
  }
  set_prompt_window(window);
  c_.targetWindow.store(window);
  int result = c_.StartUpdate(window);
  if (result != kStartOk) {
    set_prompt_window(0);
    post_message(window, UM_UPDATE_FAILED, result, kUpdateException);
  }
  return result;
}

void update_flow::update_finished(window_id window) {
  c_.StopUpdate();
  if (prompt_window() == window) set_prompt_window(0);
}

void update_flow::close() { c_.StopAllWorkers(); }

}  // namespace zr
