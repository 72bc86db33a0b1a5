// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The whole flow of the screens without a window: detection with the connecting screen's
// time limit, the list verdict, the download, the family's procedure and the version wait,
// driven through update_flow and an event queue. The command line, the tests, the
// soak run and the benchmark all use it.
#include <atomic>
#include <cstdint>
#include <string>

#include "app/update_flow.hpp"

namespace zr {

enum class headless_outcome {
  updated,           // the headset reports the new version
  up_to_date,        // nothing to do
  update_available,  // check only: the list offers other firmware
  no_firmware,       // the list has no firmware for this product
  detect_timeout,    // no usable version within the time limit
  detect_failed,     // the list could not be fetched, or the headset gave no name
  download_failed,
  update_failed,  // `code` holds the status
  busy,           // a previous worker had not ended
  not_started,    // no thread could be made
  declined,       // the front end did not confirm the update
  bad_language,   // the asked language entry is not in the list
  interrupted,    // a stop request ended the flow (headless_stop tells where the headset stands)
};

const char* outcome_id(headless_outcome o);

struct headless_result {
  headless_outcome outcome = headless_outcome::detect_failed;
  int code = 0;  // the update status, 0 on success; the front end's result code otherwise
  std::string meaning;
  // What an update left undone (update_warning_text says it), with its outcome updated or
  // update_failed.
  update_warning warning = update_warning::none;
};

// A request from outside to stop the flow (an interrupt), made on any thread. Before and after
// the family procedure the flow stops at its next look (within 20 ms of real time) by the
// controller's own cancellation: the run flags are cleared and every late result is dropped.
// While the procedure writes to the headset nothing may cut it short, so the request is held
// and takes effect once the procedure has returned; a procedure that has not begun when the
// request comes is not started.
class headless_stop {
 public:
  enum class stage {
    untouched,  // the procedure has not started: nothing was written
    writing,    // the family procedure is writing to the headset
    written,    // the procedure has returned (procedure_result())
  };
  enum class answer { stopping, held };

  answer request();
  bool requested() const;
  stage current() const;
  int procedure_result() const { return result_.load(); }

  // The update worker's side, around the family procedure.
  bool procedure_starting();  // false: a stop came first
  void procedure_ended(int result);

 private:
  static constexpr unsigned kStageMask = 3;
  static constexpr unsigned kStopBit = 4;
  std::atomic<unsigned> state_{0};
  std::atomic<int> result_{0};
};

struct headless_options {
  std::int64_t detect_limit_ms = 10'000;  // on the process clock, as the connecting screen's ticks
  bool check_only = false;
  std::string language;           // the list entry to install (empty: the first)
  std::string local_firmware;     // a file named by the user
  std::string expect_version;     // makes the post-update check strict
  headless_stop* stop = nullptr;  // none: the flow runs to its end
};

// Front-end hooks, called on the driving thread.
class headless_events {
 public:
  virtual ~headless_events() = default;
  enum class phase { detecting, checking, downloading, updating, finished };
  virtual void on_phase(phase) {}
  // Detection is done; the controller's state describes the headset and the list entry.
  virtual void on_detected(const device_controller&) {}
  // The last chance to stop before anything is written to the headset.
  virtual bool confirm_update(const device_controller&) { return true; }
  // The real progress of the download or the update, in whole percent, rising.
  virtual void on_progress(phase, int /*percent*/) {}
  // The device prompt, with its button's name, and its end.
  virtual void on_prompt(const std::string& /*text*/, const std::string& /*button*/) {}
  virtual void on_prompt_done() {}
};

// The prompt's text, with the button's name.
std::string device_prompt_text(prompt_button b, std::string* button = nullptr);

// Runs detection, the verdict and (unless check_only or up to date) the update on `controller`.
// After an interrupted outcome a worker may still be ending: the caller waits for it
// (device_controller::wait_for_all_workers) before it takes away what the worker uses.
headless_result run_headless_update(device_controller& controller, const headless_options& options,
                                    headless_events& events);

}  // namespace zr
