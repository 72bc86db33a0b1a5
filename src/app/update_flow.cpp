// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/update_flow.hpp"

#include "device/version.hpp"

namespace zr {

void update_flow::enter_home(window_id home) {
  c_.stop_all_workers();
  c_.reset_device_state();
  c_.target_window.store(home);
}

start_choice update_flow::start_pressed() {
  if (c_.any_worker_alive()) return start_choice::busy;
  c_.discard_cached_firmware();
  std::uint16_t id = c_.find_known_product();
  if (id != 0) {
    c_.product_id = id;
    return start_choice::connecting;
  }
  c_.product_id = 0;
  return start_choice::connect_instructions;
}

int update_flow::begin_detection(window_id window) {
  c_.stop_detection();
  c_.stop_update();
  c_.reset_device_state();
  int result = c_.start_detection(window);
  if (result != kStartOk) post_message(window, UM_DETECT_FAILED, result, 0);
  return result;
}

void update_flow::detection_done() { c_.stop_detection(); }

void update_flow::detection_timed_out() { c_.stop_detection(); }

void update_flow::enter_versions(window_id window) {
  c_.target_window.store(window);
  firmware_list_result info = c_.get_version_info();
  if (info.entries.empty()) return;
  if (c_.selected_firmware_path != info.entries.front().file) c_.discard_cached_firmware();
  c_.selected_firmware_path = info.entries.front().file;
  c_.selected_entry_index = 0;
}

std::string update_flow::pick_entry(int index) {
  firmware_list_result info = c_.get_version_info();
  if (index < 0 || static_cast<std::size_t>(index) >= info.entries.size()) return {};
  const firmware_list_entry& entry = info.entries[static_cast<std::size_t>(index)];
  if (c_.selected_firmware_path != entry.file) c_.discard_cached_firmware();
  c_.selected_firmware_path = entry.file;
  c_.selected_entry_index = index;
  return normalize_version(entry.version);
}

int update_flow::begin_download(window_id window) {
  c_.stop_detection();
  int result = c_.start_download(window);
  if (result != kStartOk) post_message(window, UM_DOWNLOAD_FAILED, result, 0);
  return result;
}

void update_flow::download_finished() { c_.finish_download(); }

int update_flow::begin_update(window_id window) {
  c_.stop_detection();
  if (c_.any_worker_alive()) {
    post_message(window, UM_UPDATE_FAILED, kStartBusy, 0);
    return kStartBusy;
  }
  set_prompt_window(window);
  c_.target_window.store(window);
  int result = c_.start_update(window);
  if (result != kStartOk) {
    set_prompt_window(0);
    post_message(window, UM_UPDATE_FAILED, result, kUpdateException);
  }
  return result;
}

void update_flow::update_finished(window_id window) {
  c_.stop_update();
  if (prompt_window() == window) set_prompt_window(0);
}

void update_flow::close() { c_.stop_all_workers(); }

}  // namespace zr
