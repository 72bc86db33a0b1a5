// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The workers' events as tests read them: by name, with the code and reason of a failure; and
// the controller's options changed one part at a time.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/device_controller.hpp"
#include "app/events.hpp"

namespace zr::testing_support {

// The event's name, as its struct is called; empty for no event.
inline std::string name_of(const app_event& e) {
  static constexpr const char* kNames[] = {
      "startup_check",     "detection_finished", "detection_failed",    "download_progress",
      "download_finished", "download_failed",    "update_progress",     "update_finished",
      "update_failed",     "device_prompt",      "device_prompt_ended", "language_picked",
  };
  static_assert(std::size(kNames) == std::variant_size_v<app_event>);
  return kNames[e.index()];
}
inline std::string name_of(const std::optional<app_event>& e) { return e ? name_of(*e) : std::string(); }

// An update's result: 0 when it finished, the failure's code, or -1000 for another event.
inline int update_code(const app_event& e) {
  if (std::holds_alternative<events::update_finished>(e)) return 0;
  if (const auto* f = std::get_if<events::update_failed>(&e)) return f->code;
  return -1000;
}

inline const char* reason_name(failure_reason r) {
  switch (r) {
    case failure_reason::failed: return "failed";
    case failure_reason::busy: return "busy";
    case failure_reason::not_started: return "not_started";
  }
  return "?";
}

inline const char* reason_name(detect_failure r) {
  switch (r) {
    case detect_failure::list_not_fetched: return "list_not_fetched";
    case detect_failure::no_device_name: return "no_device_name";
    case detect_failure::failed: return "failed";
    case detect_failure::busy: return "busy";
    case detect_failure::not_started: return "not_started";
    case detect_failure::other_updater: return "other_updater";
  }
  return "?";
}

// A failure event's reason by name; empty for any other event.
inline std::string reason_of(const app_event& e) {
  if (const auto* f = std::get_if<events::detection_failed>(&e)) return reason_name(f->reason);
  if (const auto* f = std::get_if<events::download_failed>(&e)) return reason_name(f->reason);
  if (const auto* f = std::get_if<events::update_failed>(&e)) return reason_name(f->reason);
  return {};
}

inline bool is_progress(const app_event& e) {
  return std::holds_alternative<events::download_progress>(e) || std::holds_alternative<events::update_progress>(e);
}

// The next event that is not progress, waiting up to real_ms of real time for each; the progress
// passed on the way goes to `progress` when given.
inline std::optional<app_event> next_result(event_queue& queue, int real_ms,
                                            std::vector<app_event>* progress = nullptr) {
  for (;;) {
    std::optional<app_event> e = queue.wait(real_ms);
    if (!e || !is_progress(*e)) return e;
    if (progress) progress->push_back(*e);
  }
}

// Changes one part of the options the controller's next starts take (no worker may be alive).
inline void set_option(device_controller& c, const std::function<void(controller_options&)>& change) {
  controller_options o = c.options();
  change(o);
  EXPECT_TRUE(c.set_options(std::move(o)));
}

}  // namespace zr::testing_support
