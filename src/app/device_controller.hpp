// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one object that knows the connected headset: its product, versions, the server's list
// entry, the chosen firmware and the downloaded bytes. It owns the three background workers
// (detection, download, update); screens start them here and react to the events the workers
// post back. At most one worker runs at a time. Its state is its own: the front ends read it
// through accessors and hand in their options as one struct before a start.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/events.hpp"
#include "app/update_history.hpp"
#include "app/worker_slot.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/identity.hpp"
#include "online/fetch.hpp"
#include "online/version_list.hpp"

namespace zr {

// Start operations' results.
inline constexpr int kStartOk = 0;
inline constexpr int kStartBusy = 1;
inline constexpr int kStartNoThread = 2;
// A refused start's result as the reason its failure event carries.
failure_reason refusal_of(int start_result);

// Reused result codes of the update worker (the device table's texts do not fit them here).
inline constexpr int kUpdateNoProcedure = -11;  // handler without update_firmware, or a missing local file
inline constexpr int kUpdateNoFirmware = -12;   // no usable firmware, or a product the catalogue does not know
inline constexpr int kUpdateException = -15;    // the worker failed unexpectedly, or was not started

// What a finished update left undone, which the user must be told with its result.
enum class update_warning {
  none,
  voice_trigger_not_loaded,  // the procedure ended with -17: the IM501's firmware did not load
  secondary_kept_version,    // a two-module headset's secondary still reports its old version
};
// What happened and what to do, one sentence; empty for none.
const char* update_warning_text(update_warning w);

// What the controller calls outside itself. The defaults are the real catalogue, identity
// readout, server choice and fetch; tests replace single members with doubles.
struct controller_services {
  std::function<void()> register_handlers;
  std::function<std::string()> base_url;
  std::function<std::uint16_t()> find_any_product;
  std::function<bool(std::uint16_t)> product_attached;  // its vendor collection is present
  std::function<const product_record*(std::uint16_t)> find_product;
  std::function<device_identity(std::uint16_t, const std::string&)> read_device_identity;
  std::function<std::string(std::string& model_out)> read_device_name;
  // seen_text: the whole text of the answer behind `seen` (both halves of a slash pair).
  std::function<bool(const product_record*, std::uint16_t, const std::string& expected, std::string& seen,
                     const std::atomic<bool>& keep_running, std::string& seen_text)>
      wait_for_version;
  std::function<bool(const std::string& url, std::vector<std::uint8_t>& bytes, const std::atomic<bool>* keep_running,
                     const std::atomic<bool>* keep_running_2, const fetch_options& options)>
      fetch_url_cancellable;
};

controller_services default_controller_services();

// The text of an update worker's result: the device library's, or the controller's own for the
// codes it reuses.
std::string update_result_meaning(int status);

struct cached_firmware {
  std::uint16_t product_id = 0;
  std::string firmware_path;  // server-relative path it was downloaded from
  std::vector<std::uint8_t> bytes;
};

// What a front end asks of the next runs, handed in before a start (set_options). Each worker
// takes its own copy when it starts, so a lingering one keeps what it was started with.
struct controller_options {
  // A local firmware file named by the user; the update worker takes it instead of the
  // downloaded bytes. List entries are never taken as local files.
  std::string local_firmware_path;
  // Replaces the version the post-update wait expects. With a local file and no list, an
  // empty expected version makes the wait accept whatever version the restarted headset
  // reports.
  std::string expected_version_override;
  // Detection goes on without the version list when it cannot be fetched (an offline update
  // of a local file); the state's version_list_fetched tells whether it was.
  bool list_optional = false;
  // Not 0: detection looks for this product only (the command line's pick among several
  // headsets), instead of the first one found.
  std::uint16_t only_product = 0;
  // Told the firmware download's progress in bytes, on the download worker.
  fetch_progress download_progress;
  // Asked on the update worker just before the family procedure starts (false: it does not
  // start, and the update ends with -15), and told its result once it has returned.
  std::function<bool()> procedure_starting;
  std::function<void(int result)> procedure_ended;
  // Every update attempt is appended here; empty when there is no place for it, which the
  // history warning says. Demo runs mark their entries.
  std::filesystem::path history_path = default_history_path();
  bool history_marks_demo = false;
};

// What the controller knows of the headset, the list and the last runs; the workers write it,
// the front ends read copies of it.
struct device_state {
  std::uint16_t product_id = 0;
  std::string current_version;  // normalised
  // The text detection read (a two-module headset's "primary/secondary" whole).
  std::string current_version_text;
  std::string latest_version;  // display version of the first list entry
  std::string model_name;
  device_identity identity;
  bool up_to_date = false;
  firmware_list_result version_info;
  bool version_list_fetched = false;
  std::string selected_firmware_path;
  // The picked entry's index in version_info.entries (entries may share a file and differ in
  // version); -1 when none was picked.
  int selected_entry_index = -1;
  // Why the last list fetch and the last firmware download failed (empty fields after a
  // success); the workers also say it on the debug channel.
  fetch_failure list_fetch_failure;
  fetch_failure download_failure;
  // What the last update left undone, written before its result is posted.
  update_warning last_update_warning = update_warning::none;
};

class device_controller {
 public:
  // The process-wide controller, made on first use with the real services and destroyed at
  // process exit.
  static device_controller& instance();
  // wait_for_all_workers on the process-wide controller, if it has been made.
  static void wait_for_instance_workers();

  // A controller of one's own (tests): join_limit_ms replaces the 2000 ms join limit.
  explicit device_controller(controller_services services = default_controller_services(), int join_limit_ms = 2000);
  ~device_controller();
  device_controller(const device_controller&) = delete;
  device_controller& operator=(const device_controller&) = delete;

  // Replaces the options of the next starts. Refused (false) while a worker is alive.
  bool set_options(controller_options options);
  controller_options options() const;

  // Drops the downloaded firmware and makes every running download stale. Returns the new
  // generation.
  std::uint64_t discard_cached_firmware();
  // Reaps ended workers; true while any slot still holds a thread.
  bool any_worker_alive();
  // Discards the firmware, clears every run flag and joins each worker (limited).
  void stop_all_workers();
  // The same without the joins: every late result is dropped, the workers end on their own.
  void cancel_all_workers();
  // Forgets the device (only when no worker is alive); the cached firmware always goes.
  void reset_device_state();

  // 0 started, 1 a previous worker is still alive, 2 no thread.
  int start_detection(window_id window);
  int start_download(window_id window);
  void finish_download();
  int start_update(window_id window);

  // The listener detection reports to; set by the interface thread while a lingering worker
  // may read it.
  void set_target_window(window_id window) { target_window_.store(window); }
  window_id target_window() const { return target_window_.load(); }
  // The headset a start works on (home's Start picks it).
  void set_product(std::uint16_t product_id);
  // Picks list entry `index` as the firmware to install, dropping downloaded firmware of
  // another file; empty (nothing changes) for an index out of range.
  std::optional<firmware_list_entry> select_entry(int index);

  device_state state() const;
  firmware_list_result get_version_info() const;
  // The entry being installed: the picked one while it still names the chosen file, else the
  // first entry of that file; empty without one.
  std::optional<firmware_list_entry> selected_entry() const;
  std::string base_url() const { return base_url_; }

  // stop_all_workers, then waits without a limit for workers that outlived their join, as
  // process exit does; a front end calls it before it takes away what they may still use
  // (the demo's emulated bus and server).
  void wait_for_all_workers();

  // Clear one run flag and join that worker (limited), as the screens do before a start.
  void stop_detection();
  void stop_update();
  void stop_download();

  // The attached headset's product ID when the catalogue knows it, else 0 (home's Start).
  std::uint16_t find_known_product();

  // Inspection for the front ends and tests.
  bool has_cached_firmware();
  std::uint64_t download_generation();
  int join_limit_ms() const { return join_limit_ms_; }
  bool detecting() const { return detecting_.load(); }
  bool downloading() const { return downloading_.load(); }
  bool updating() const { return updating_.load(); }

  // Why the last attempt could not be recorded, a whole sentence; empty when it was.
  std::string history_warning();
  // Records the running update attempt now, as interrupted where it stands: before, while or
  // after the family procedure wrote to the headset (a procedure that had already failed is
  // recorded with its failure). For a front end that ends the process while the update worker
  // still runs; an attempt is recorded once, so the worker's own record is then left out.
  // False when no attempt runs or it is recorded already.
  bool record_interrupted_attempt();

 private:
  // Fields in the order the design gives them; the first three are guarded by firmware_lock_.
  std::mutex firmware_lock_;
  std::uint64_t download_generation_ = 0;
  std::unique_ptr<cached_firmware> cached_firmware_;
  app::worker_slot update_worker_;
  app::worker_slot detect_worker_;
  app::worker_slot download_worker_;

  std::atomic<window_id> target_window_{0};
  std::atomic<bool> updating_{false};
  std::atomic<bool> detecting_{false};
  std::atomic<bool> downloading_{false};
  std::string base_url_;  // set once when the controller is made
  mutable std::mutex state_lock_;
  device_state state_;
  mutable std::mutex options_lock_;
  controller_options options_;

  struct download_job {
    std::uint64_t generation = 0;
    std::uint16_t product_id = 0;
    std::string firmware_path;
    std::string url;
    window_id result_window = 0;
    fetch_progress progress;
  };
  struct update_job {
    std::uint16_t product_id = 0;
    std::string firmware_path;
    bool local_file = false;
    std::string expected_version;
    bool accept_any_version = false;
    std::string current_version;
    std::string current_version_text;
    std::string model_name;
    window_id result_window = 0;
    std::unique_ptr<cached_firmware> firmware;
    controller_options options;
  };

  // Under state_lock_.
  std::string chosen_firmware_path_locked() const;
  const firmware_list_entry* selected_entry_locked() const;
  void detection_worker(const controller_options& options);
  void download_worker(download_job& job);
  // Where the running attempt stands, for its record; guarded by attempt_lock_.
  enum class attempt_stage { preparing, writing, written };
  struct attempt {
    std::shared_ptr<update_job> job;  // null when no attempt runs
    std::int64_t started_ms = 0;
    attempt_stage stage = attempt_stage::preparing;
    int procedure_result = 0;
    bool recorded = false;
  };

  void update_worker(const std::shared_ptr<update_job>& job);
  int run_update(update_job& job, std::string& new_version, bool& stopped, update_warning& warning);
  void set_attempt_stage(attempt_stage stage, int procedure_result = 0);
  // Appends the attempt and marks it recorded (under attempt_lock_); an interrupted one is told
  // by where it stood, the others by their status.
  void record_attempt_locked(const update_job& job, int status, const std::string& new_version, std::int64_t started_ms,
                             bool interrupted, update_warning update_warn = update_warning::none);
  bool wait_for_any_version(const product_record* product, std::uint16_t product_id, std::string& seen,
                            std::string& seen_text);

  controller_services services_;
  int join_limit_ms_;
  std::mutex history_lock_;
  std::string history_warning_;
  std::mutex attempt_lock_;
  attempt attempt_;
};

}  // namespace zr
