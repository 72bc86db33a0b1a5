// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/update_flow.hpp"

#include "device/version.hpp"

namespace zr {

void update_flow::enter_home(window_id home) {
  c_.stop_all_workers();
  c_.reset_device_state();
  c_.set_target_window(home);
}

start_choice update_flow::start_pressed() {
  if (c_.any_worker_alive()) return start_choice::busy;
  c_.discard_cached_firmware();
  std::uint16_t id = c_.find_known_product();
  c_.set_product(id);
  if (id != 0) return start_choice::connecting;
  return start_choice::connect_instructions;
}

int update_flow::begin_detection(window_id window) {
  c_.stop_detection();
  c_.stop_update();
  c_.reset_device_state();
  int result = c_.start_detection(window);
  if (result != kStartOk)
    post_event(window,
               events::detection_failed{result == kStartBusy ? detect_failure::busy : detect_failure::not_started});
  return result;
}

void update_flow::detection_done() { c_.stop_detection(); }

void update_flow::detection_timed_out() { c_.stop_detection(); }

void update_flow::enter_versions(window_id window) {
  c_.set_target_window(window);
  c_.select_entry(0);
}

std::string update_flow::pick_entry(int index) {
  std::optional<firmware_list_entry> entry = c_.select_entry(index);
  return entry ? normalize_version(entry->version) : std::string();
}

int update_flow::begin_download(window_id window) {
  c_.stop_detection();
  int result = c_.start_download(window);
  if (result != kStartOk) post_event(window, events::download_failed{refusal_of(result)});
  return result;
}

void update_flow::download_finished() { c_.finish_download(); }

int update_flow::begin_update(window_id window) {
  c_.stop_detection();
  if (c_.any_worker_alive()) {
    post_event(window, events::update_failed{failure_reason::busy, 0});
    return kStartBusy;
  }
  set_prompt_listener(window);
  c_.set_target_window(window);
  int result = c_.start_update(window);
  if (result != kStartOk) {
    set_prompt_listener(0);
    post_event(window, events::update_failed{refusal_of(result), kUpdateException});
  }
  return result;
}

void update_flow::update_finished(window_id window) {
  c_.stop_update();
  if (prompt_listener() == window) set_prompt_listener(0);
}

void update_flow::close() { c_.stop_all_workers(); }

}  // namespace zr
