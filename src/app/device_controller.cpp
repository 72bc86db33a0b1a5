// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/device_controller.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/update_history.hpp"
#include "catalogue/registry.hpp"
#include "device/link.hpp"
#include "device/result_codes.hpp"
#include "device/version.hpp"
#include "families/dual_module/dual_module_update.hpp"
#include "online/fetch.hpp"
#include "online/server.hpp"
#include "platform/clock.hpp"
#include "platform/hid_record.hpp"
#include "platform/log.hpp"
#include "platform/progress.hpp"
#include "platform/sha256.hpp"
#include "platform/text.hpp"
#include "platform/utf8_path.hpp"

namespace zr {

namespace {

constexpr std::int64_t kDetectPollMs = 500;
constexpr std::size_t kVersionBufferSize = 256;
// The post-update wait when no version is expected: as long as the ordinary wait.
constexpr std::int64_t kRestartSettleMs = 3000;
constexpr int kVersionAttempts = 20;
// With the settle time, a headset that never answers is given up after 3000 + 19 * 1000 = 22000 ms
// of sleeping, plus the time the reads take.
constexpr std::int64_t kVersionAttemptGapMs = 1000;

// Reads slot 1 into a text; the buffer is terminated within its size before it is widened, so
// a procedure that fills all 256 bytes cannot make the conversion run past it.
bool read_version_text(const product_record* product, std::uint16_t product_id, std::string& out) {
  // Cleared before the first return, so a failed read leaves an empty text and not the previous
  // one.
  out.clear();
  if (!product || !product->handler || !product->handler->read_version) return false;
  char buffer[kVersionBufferSize] = {};
  int status = product->handler->read_version(product_id, buffer, static_cast<int>(sizeof buffer));
  buffer[sizeof buffer - 1] = '\0';
  if (status != 0) return false;
  out = to_display_text(buffer);
  return true;
}

// The procedure's writes over all its images as one percentage. The denominator is the
// firmware's size, or what has been sent when that is more (an image sent twice); the last
// percent waits for the procedure's return.
class update_progress_observer final : public transfer_observer {
 public:
  update_progress_observer(std::uint64_t firmware_size, std::function<void(int)> post)
      : firmware_size_(firmware_size), post_(std::move(post)) {}

  void on_transfer(int image_index, std::uint64_t sent, std::uint64_t total) override {
    // A new image, or the same one started again, comes after everything sent before it.
    if (image_index != image_ || sent < sent_) done_ += sent_;
    image_ = image_index;
    sent_ = sent;
    const std::uint64_t whole = std::max(firmware_size_, done_ + total);
    if (auto percent = steps_.advance(done_ + sent, whole, 99)) post_(*percent);
  }
  void finish() {
    if (auto percent = steps_.advance(1, 1)) post_(*percent);
  }

 private:
  std::uint64_t firmware_size_;
  std::function<void(int)> post_;
  percent_steps steps_;
  int image_ = -1;
  std::uint64_t sent_ = 0;
  std::uint64_t done_ = 0;
};

}  // namespace

controller_services default_controller_services() {
  controller_services s;
  s.register_handlers = [] { register_handlers(); };
  s.base_url = [] { return firmware_server_base_url(); };
  s.find_any_product = [] { return find_any_product(); };
  s.product_attached = [](std::uint16_t id) { return find_device_path(nullptr, id) != 0; };
  s.find_product = [](std::uint16_t id) { return find_product(id); };
  s.read_device_identity = [](std::uint16_t id, const std::string& known) { return read_device_identity(id, known); };
  s.read_device_name = [](std::string& model) { return read_device_name(model); };
  s.wait_for_version = [](const product_record* p, std::uint16_t id, const std::string& expected, std::string& seen,
                          const std::atomic<bool>& keep_running, std::string& seen_text) {
    return wait_for_version(p, id, expected, seen, keep_running, &seen_text);
  };
  s.fetch_url_cancellable = [](const std::string& url, std::vector<std::uint8_t>& bytes, const std::atomic<bool>* a,
                               const std::atomic<bool>* b, const fetch_options& options) {
    return fetch_url_cancellable_with(url, bytes, a, b, options);
  };
  return s;
}

namespace {
std::atomic<device_controller*> g_instance{nullptr};
}  // namespace

device_controller& device_controller::instance() {
  static device_controller controller;
  g_instance.store(&controller, std::memory_order_release);
  return controller;
}

void device_controller::wait_for_instance_workers() {
  if (device_controller* c = g_instance.load(std::memory_order_acquire)) c->wait_for_all_workers();
}

device_controller::device_controller(controller_services s, int join_limit_ms)
    : services_(std::move(s)), join_limit_ms_(join_limit_ms) {
  if (services_.base_url) base_url_ = services_.base_url();
  if (services_.register_handlers) services_.register_handlers();
}

device_controller::~device_controller() { wait_for_all_workers(); }

failure_reason refusal_of(int start_result) {
  switch (start_result) {
    case kStartBusy: return failure_reason::busy;
    case kStartNoThread: return failure_reason::not_started;
    default: return failure_reason::failed;
  }
}

bool device_controller::set_options(controller_options options) {
  if (any_worker_alive()) return false;
  std::lock_guard lock(options_lock_);
  options_ = std::move(options);
  return true;
}

controller_options device_controller::options() const {
  std::lock_guard lock(options_lock_);
  return options_;
}

void device_controller::wait_for_all_workers() {
  stop_all_workers();
  // A worker still blocked in a device or network call is waited for without a limit: its
  // thread object must not be destroyed while it runs.
  detect_worker_.join();
  download_worker_.join();
  update_worker_.join();
}

std::uint64_t device_controller::discard_cached_firmware() {
  std::lock_guard lock(firmware_lock_);
  cached_firmware_.reset();
  return ++download_generation_;
}

bool device_controller::any_worker_alive() {
  bool alive = false;
  for (app::worker_slot* slot : {&detect_worker_, &download_worker_, &update_worker_})
    if (!slot->join_for(0)) alive = true;
  return alive;
}

void device_controller::cancel_all_workers() {
  discard_cached_firmware();
  detecting_.exchange(false);
  updating_.exchange(false);
  downloading_.exchange(false);
}

void device_controller::stop_all_workers() {
  cancel_all_workers();
  detect_worker_.join_for(join_limit_ms_);
  download_worker_.join_for(join_limit_ms_);
  update_worker_.join_for(join_limit_ms_);
}

void device_controller::stop_detection() {
  detecting_.exchange(false);
  detect_worker_.join_for(join_limit_ms_);
}

void device_controller::stop_update() {
  updating_.exchange(false);
  update_worker_.join_for(join_limit_ms_);
}

void device_controller::stop_download() {
  downloading_.exchange(false);
  download_worker_.join_for(join_limit_ms_);
}

void device_controller::reset_device_state() {
  discard_cached_firmware();
  if (any_worker_alive()) return;
  {
    std::lock_guard lock(state_lock_);
    state_.current_version.clear();
    state_.latest_version.clear();
    state_.identity = device_identity{};
    state_.version_info = firmware_list_result{};
    state_.selected_firmware_path.clear();
    state_.selected_entry_index = -1;
    state_.version_list_fetched = false;
    state_.product_id = 0;
    state_.up_to_date = false;
  }
  detecting_.exchange(false);
  updating_.exchange(false);
  downloading_.exchange(false);
}

bool device_controller::has_cached_firmware() {
  std::lock_guard lock(firmware_lock_);
  return cached_firmware_ != nullptr;
}

std::uint64_t device_controller::download_generation() {
  std::lock_guard lock(firmware_lock_);
  return download_generation_;
}

std::uint16_t device_controller::find_known_product() {
  std::uint16_t id = services_.find_any_product();
  return id != 0 && services_.find_product(id) != nullptr ? id : 0;
}

void device_controller::set_product(std::uint16_t product_id) {
  std::lock_guard lock(state_lock_);
  state_.product_id = product_id;
}

device_state device_controller::state() const {
  std::lock_guard lock(state_lock_);
  return state_;
}

firmware_list_result device_controller::get_version_info() const {
  std::lock_guard lock(state_lock_);
  return state_.version_info;
}

std::optional<firmware_list_entry> device_controller::select_entry(int index) {
  bool other_file = false;
  firmware_list_entry entry;
  {
    std::lock_guard lock(state_lock_);
    const auto& entries = state_.version_info.entries;
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return std::nullopt;
    entry = entries[static_cast<std::size_t>(index)];
    other_file = state_.selected_firmware_path != entry.file;
    state_.selected_firmware_path = entry.file;
    state_.selected_entry_index = index;
  }
  if (other_file) discard_cached_firmware();
  return entry;
}

std::string device_controller::chosen_firmware_path_locked() const {
  if (!state_.selected_firmware_path.empty()) return state_.selected_firmware_path;
  return state_.version_info.entries.empty() ? std::string() : state_.version_info.entries.front().file;
}

const firmware_list_entry* device_controller::selected_entry_locked() const {
  const std::string path = chosen_firmware_path_locked();
  const auto& entries = state_.version_info.entries;
  const int index = state_.selected_entry_index;
  if (index >= 0 && static_cast<std::size_t>(index) < entries.size() &&
      entries[static_cast<std::size_t>(index)].file == path)
    return &entries[static_cast<std::size_t>(index)];
  for (const auto& entry : entries)
    if (entry.file == path) return &entry;
  return nullptr;
}

std::optional<firmware_list_entry> device_controller::selected_entry() const {
  std::lock_guard lock(state_lock_);
  const firmware_list_entry* entry = selected_entry_locked();
  return entry ? std::optional(*entry) : std::nullopt;
}

int device_controller::start_detection(window_id window) {
  if (any_worker_alive()) return kStartBusy;
  discard_cached_firmware();
  target_window_.store(window);
  detecting_.exchange(true);
  updating_.exchange(false);
  downloading_.exchange(false);
  try {
    if (detect_worker_.start([this, options = options()] { detection_worker(options); })) return kStartOk;
  } catch (...) {
  }
  detecting_.exchange(false);
  return kStartNoThread;
}

int device_controller::start_download(window_id window) {
  if (any_worker_alive()) return kStartBusy;
  try {
    auto job = std::make_shared<download_job>();
    job->generation = discard_cached_firmware();
    {
      std::lock_guard lock(state_lock_);
      job->product_id = state_.product_id;
      job->firmware_path = chosen_firmware_path_locked();
    }
    job->url = file_url(base_url_, job->firmware_path);
    job->result_window = window;
    job->progress = options().download_progress;
    target_window_.store(window);
    detecting_.exchange(false);
    updating_.exchange(false);
    downloading_.exchange(true);
    if (!download_worker_.start([job, this] { download_worker(*job); })) {
      downloading_.exchange(false);
      return kStartNoThread;
    }
    return kStartOk;
  } catch (...) {
    downloading_.exchange(false);
    return kStartNoThread;
  }
}

void device_controller::finish_download() {
  {
    std::lock_guard lock(firmware_lock_);
    ++download_generation_;
  }
  downloading_.exchange(false);
  download_worker_.join_for(join_limit_ms_);
}

int device_controller::start_update(window_id window) {
  if (any_worker_alive()) return kStartBusy;
  try {
    auto job = std::make_shared<update_job>();
    job->options = options();
    const controller_options& o = job->options;
    {
      std::lock_guard lock(state_lock_);
      state_.last_update_warning = update_warning::none;
      job->product_id = state_.product_id;
      if (!o.local_firmware_path.empty()) {
        job->firmware_path = o.local_firmware_path;
        job->local_file = true;
      } else {
        job->firmware_path = chosen_firmware_path_locked();
      }
      // The entry being installed decides what the restarted headset must report; with the
      // first entry picked this is latest_version.
      const firmware_list_entry* entry = selected_entry_locked();
      const std::string expected = entry ? entry->version : state_.latest_version;
      if (!o.expected_version_override.empty()) {
        job->expected_version = o.expected_version_override;
      } else if (job->local_file) {
        // Only the list's entry for this headset says which version the file should bring; with
        // no list, or none for this product, the wait takes what the restarted headset reports.
        if (state_.version_list_fetched && state_.version_info.found) job->expected_version = expected;
        job->accept_any_version = job->expected_version.empty();
      } else {
        job->expected_version = expected;
      }
      job->current_version = state_.current_version;
      job->current_version_text = state_.current_version_text;
      job->model_name = state_.model_name;
    }
    job->result_window = window;
    {
      std::lock_guard lock(firmware_lock_);
      ++download_generation_;
      std::unique_ptr<cached_firmware> taken = std::move(cached_firmware_);
      if (taken && !job->local_file && taken->product_id == job->product_id &&
          taken->firmware_path == job->firmware_path)
        job->firmware = std::move(taken);
    }
    target_window_.store(window);
    updating_.exchange(true);
    detecting_.exchange(false);
    downloading_.exchange(false);
    if (!update_worker_.start([job, this] { update_worker(job); })) {
      updating_.exchange(false);
      return kStartNoThread;
    }
    return kStartOk;
  } catch (...) {
    updating_.exchange(false);
    return kStartNoThread;
  }
}

void device_controller::detection_worker(const controller_options& options) {
  // Posted only while the run flag is set, so a stopped detection tells nothing.
  auto fail = [this](detect_failure reason) {
    if (detecting_.load()) post_event(target_window_.load(), events::detection_failed{reason});
    detecting_.exchange(false);
  };
  try {
    {
      std::lock_guard lock(state_lock_);
      state_.up_to_date = false;
      state_.current_version.clear();
      state_.current_version_text.clear();
      state_.latest_version.clear();
      state_.identity = device_identity{};
      state_.version_list_fetched = false;
    }

    std::string raw;
    std::uint16_t product_id = 0;
    while (detecting_.load()) {
      product_id = options.only_product == 0 ? services_.find_any_product()
                   : services_.product_attached && services_.product_attached(options.only_product)
                       ? options.only_product
                       : std::uint16_t{0};
      {
        std::lock_guard lock(state_lock_);
        state_.product_id = product_id;
      }
      // A failed read counts as the version "0", which is as unusable as no text.
      std::string text;
      bool usable = false;
      if (product_id != 0) {
        const product_record* product = services_.find_product(product_id);
        if (product && product->handler && product->handler->read_version)
          usable = read_version_text(product, product_id, text) && !text.empty() && text != "0" && text != "0.0";
      }
      if (usable) {
        raw = text;
        std::lock_guard lock(state_lock_);
        state_.current_version = normalize_version(raw);
        state_.current_version_text = raw;
        break;
      }
      sleep_ms(kDetectPollMs);
    }
    if (!detecting_.load()) return;

    device_identity identity = services_.read_device_identity(product_id, raw);
    {
      std::lock_guard lock(state_lock_);
      state_.identity = std::move(identity);
    }

    std::vector<std::uint8_t> list;
    fetch_failure failure;
    fetch_options list_options{kListSizeCap, {}};
    list_options.failure = &failure;
    bool fetched =
        services_.fetch_url_cancellable(firmware_list_url(base_url_), list, &detecting_, &downloading_, list_options);
    {
      std::lock_guard lock(state_lock_);
      state_.list_fetch_failure = fetched ? fetch_failure{} : failure;
    }
    if (!fetched) debug_printf("firmware list not fetched: %s\n", describe(failure, true).c_str());
    // Without the list an offline update goes on, but not once it has been told to stop.
    if (!fetched && (!options.list_optional || !detecting_.load())) return fail(detect_failure::list_not_fetched);

    std::string model;
    {
      std::lock_guard lock(state_lock_);
      state_.version_list_fetched = fetched;
      model = state_.model_name;
    }
    std::string name = services_.read_device_name(model);
    {
      std::lock_guard lock(state_lock_);
      state_.model_name = model;
    }
    // For hd_01's chips an empty name means that the headset gave no usable answer.
    if ((product_id == kHd01Primary || product_id == kHd01Secondary) && name.empty()) {
      {
        std::lock_guard lock(state_lock_);
        state_.product_id = 0;
      }
      return fail(detect_failure::no_device_name);
    }

    firmware_list_result info = fetched ? parse_firmware_list(list, name) : firmware_list_result{};
    {
      std::lock_guard lock(state_lock_);
      state_.version_info = std::move(info);
      const auto& entries = state_.version_info.entries;
      state_.selected_firmware_path = entries.empty() ? std::string() : entries.front().file;
      state_.selected_entry_index = entries.empty() ? -1 : 0;
      if (state_.version_info.found) {
        state_.latest_version = state_.version_info.version;
        state_.up_to_date = normalize_version(state_.latest_version) == normalize_version(state_.current_version) &&
                            !state_.version_info.files_differ;
      }
    }
    if (detecting_.load()) post_event(target_window_.load(), events::detection_finished{});
    detecting_.exchange(false);
  } catch (...) {
    fail(detect_failure::failed);
  }
}

void device_controller::download_worker(download_job& job) {
  // Results and progress go out only while the run flag is set and the screen still exists.
  auto tell = [&](const app_event& e) {
    if (downloading_.load() && is_live_listener(job.result_window)) post_event(job.result_window, e);
  };
  try {
    auto firmware = std::make_unique<cached_firmware>();
    firmware->product_id = job.product_id;
    firmware->firmware_path = job.firmware_path;
    bool ok = false;
    {
      std::lock_guard lock(state_lock_);
      state_.download_failure = fetch_failure{};
    }
    if (!job.firmware_path.empty() && downloading_.load()) {
      fetch_failure failure;
      percent_steps steps;
      fetch_progress progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        if (job.progress) job.progress(received, total);
        if (total)
          if (auto percent = steps.advance(received, *total)) tell(events::download_progress{*percent});
      };
      fetch_options download_options{kFileSizeCap, progress};
      download_options.failure = &failure;
      bool fetched =
          services_.fetch_url_cancellable(job.url, firmware->bytes, nullptr, &downloading_, download_options);
      {
        std::lock_guard lock(state_lock_);
        state_.download_failure = fetched ? fetch_failure{} : failure;
      }
      if (!fetched) debug_printf("firmware not downloaded: %s\n", describe(failure, true).c_str());
      if (fetched && !firmware->bytes.empty() && downloading_.load()) {
        std::lock_guard lock(firmware_lock_);
        if (job.generation == download_generation_) {
          cached_firmware_ = std::move(firmware);
          ok = true;
        }
      }
    }
    if (ok)
      tell(events::download_finished{});
    else
      tell(events::download_failed{failure_reason::failed});
    downloading_.exchange(false);
  } catch (...) {
    tell(events::download_failed{failure_reason::failed});
    downloading_.exchange(false);
  }
}

bool device_controller::wait_for_any_version(const product_record* product, std::uint16_t product_id, std::string& seen,
                                             std::string& seen_text) {
  seen.clear();
  seen_text.clear();
  sleep_ms(kRestartSettleMs);
  for (int attempt = 0; attempt < kVersionAttempts; ++attempt) {
    if (!updating_.load()) return false;
    std::string text;
    if (read_version_text(product, product_id, text)) {
      std::string normal = normalize_version(text);
      if (!normal.empty() && normal != "0" && normal != "0.0") {
        seen = normal;
        seen_text = text;
        return true;
      }
    }
    if (attempt + 1 < kVersionAttempts) sleep_ms(kVersionAttemptGapMs);
  }
  return false;
}

int device_controller::run_update(update_job& job, std::string& new_version, bool& stopped, update_warning& warning) {
  firmware_source source;
  std::string path_bytes;
  bool usable = false;
  int status = kUpdateNoFirmware;
  if (job.local_file) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(utf8_path(job.firmware_path), ec)) {
      path_bytes = to_path_bytes(job.firmware_path);
      source.file_path = path_bytes.c_str();
      usable = true;
    } else {
      status = kUpdateNoProcedure;
    }
  } else if (job.firmware && !job.firmware->bytes.empty()) {
    source.data = job.firmware->bytes.data();
    source.size = job.firmware->bytes.size();
    usable = true;
  }
  if (!usable) return status;
  if (!updating_.load()) {
    stopped = true;
    return status;
  }

  const product_record* product = services_.find_product(job.product_id);
  if (!product) return kUpdateNoFirmware;
  if (!product->handler || !product->handler->update_firmware) return kUpdateNoProcedure;
  const controller_options& o = job.options;
  if (o.procedure_starting && !o.procedure_starting()) {
    stopped = true;
    return kUpdateException;
  }
  set_attempt_stage(attempt_stage::writing);
  // A record's replay runs the procedure alone, between these two marks.
  note_hid_record("update", job.product_id);
  std::uint64_t firmware_size = source.size;
  if (job.local_file) {
    std::error_code ec;
    firmware_size = std::filesystem::file_size(utf8_path(job.firmware_path), ec);
    if (ec) firmware_size = 0;
  }
  update_progress_observer progress(firmware_size, [this, &job](int percent) {
    if (updating_.load()) post_event(job.result_window, events::update_progress{percent});
  });
  int result = kUpdateException;
  {
    scoped_thread_transfer_observer observing(progress);
    result = product->handler->update_firmware(job.product_id, &source);
  }
  note_hid_record("update_end", job.product_id, result);
  set_attempt_stage(attempt_stage::written, result);
  if (o.procedure_ended) o.procedure_ended(result);
  // Everything was written: what is left is the headset's restart.
  if (result == kOk || result == kErrIm501Load || result == kErrNoUpdateProcedure) progress.finish();
  if (result != kOk && result != kErrIm501Load && result != kErrNoUpdateProcedure) return result;
  // The headset itself was updated and is waited for; only its voice trigger is not running.
  if (result == kErrIm501Load) warning = update_warning::voice_trigger_not_loaded;

  std::string seen;
  std::string seen_text;
  bool confirmed = job.accept_any_version ? wait_for_any_version(product, job.product_id, seen, seen_text)
                                          : services_.wait_for_version(product, job.product_id, job.expected_version,
                                                                       seen, updating_, seen_text);
  if (!seen.empty()) new_version = seen;
  // A wait cut short by a stop says nothing about the headset's version.
  if (!confirmed && !updating_.load()) stopped = true;
  if (!confirmed) return kErrVersionNotConfirmed;
  // The wait confirms the primary's half of hd_01's slash pair; its secondary is judged here.
  if (product->handler->update_firmware == update_firmware_hd01 &&
      hd01_secondary_kept_version(&source, job.current_version_text, seen_text, seen))
    warning = update_warning::secondary_kept_version;
  return kOk;
}

const char* update_warning_text(update_warning w) {
  switch (w) {
    case update_warning::voice_trigger_not_loaded:
      return "The voice trigger's (IM501) firmware did not load, so voice commands may not work: run the update "
             "again, and if this stays, contact the maker's support.";
    case update_warning::secondary_kept_version:
      return "The headset's secondary module still reports its old firmware version: run the update again, and if "
             "this stays, contact the maker's support.";
    case update_warning::none: break;
  }
  return "";
}

std::string update_result_meaning(int status) {
  switch (status) {
    case kUpdateNoProcedure: return "no update procedure for this headset, or the local firmware file does not exist";
    case kUpdateNoFirmware: return "no usable firmware for this headset";
    case kErrNoUpdateProcedure: return "the headset has no update procedure for this firmware";
    case kErrVersionNotConfirmed: return "the restarted headset did not report the expected version";
    // kUpdateException has no case of its own, so its text comes from the device table too.
    default: return result_code_text(status);
  }
}

namespace {

constexpr std::size_t kHashPieceBytes = 256 * 1024;

std::string file_sha256(const std::string& path) {
  std::ifstream in(utf8_path(path), std::ios::binary);
  if (!in) return {};
  sha256 h;
  std::vector<char> piece(kHashPieceBytes);
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
    h.update(piece.data(), static_cast<std::size_t>(in.gcount()));
  return in.bad() ? std::string() : h.finish_hex();
}

}  // namespace

std::string device_controller::history_warning() {
  std::lock_guard lock(history_lock_);
  return history_warning_;
}

void device_controller::set_attempt_stage(attempt_stage stage, int procedure_result) {
  std::lock_guard lock(attempt_lock_);
  attempt_.stage = stage;
  attempt_.procedure_result = procedure_result;
}

namespace {

bool procedure_finished(int result) {
  return result == kOk || result == kErrIm501Load || result == kErrNoUpdateProcedure;
}

// A local file as an absolute path, so the record names it wherever it is read; "." steps go.
std::string absolute_file_name(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(utf8_path(path), ec);
  if (ec) return path;
  std::filesystem::path out;
  for (const auto& part : full)
    if (part != ".") out /= part;
  return utf8_text(out);
}

}  // namespace

void device_controller::record_attempt_locked(const update_job& job, int status, const std::string& new_version,
                                              std::int64_t started_ms, bool interrupted, update_warning update_warn) {
  attempt_.recorded = true;
  // The update alone: the history's own work (the digest of the firmware) is not its time.
  const std::int64_t duration_ms = now_ms() - started_ms;
  std::string warning;
  try {
    history_entry e;
    e.time = history_time_now();
    e.product_id = job.product_id;
    if (const product_record* p = services_.find_product ? services_.find_product(job.product_id) : nullptr)
      e.name = p->name ? p->name : "";
    e.model = job.model_name;
    e.version_before = job.current_version;
    e.version_after = new_version;
    e.source = job.local_file ? absolute_file_name(job.firmware_path) : job.firmware_path;
    e.local_file = job.local_file;
    if (job.local_file)
      e.sha256 = file_sha256(job.firmware_path);
    else if (job.firmware && !job.firmware->bytes.empty())
      e.sha256 = sha256_hex(job.firmware->bytes.data(), job.firmware->bytes.size());
    if (interrupted) {
      // The code the command line's interrupted result carries: the procedure's once it returned.
      e.outcome = kOutcomeInterrupted;
      switch (attempt_.stage) {
        case attempt_stage::preparing:
          e.result = kOk;
          e.meaning = "interrupted before anything was written to the headset";
          break;
        case attempt_stage::writing:
          e.result = kOk;
          e.meaning = "interrupted while the firmware was being written; the headset may be left in its download mode";
          break;
        case attempt_stage::written:
          e.result = attempt_.procedure_result;
          e.meaning = "interrupted after the firmware was written, before its version was confirmed";
          break;
      }
    } else {
      e.outcome = status == kOk ? kOutcomeUpdated : kOutcomeFailed;
      e.result = status;
      e.meaning = update_result_meaning(status);
      e.warning = update_warning_text(update_warn);
    }
    e.duration_ms = duration_ms;
    e.demo = job.options.history_marks_demo;
    std::string error;
    // A history that cannot be written never fails the update it describes.
    if (!append_history(job.options.history_path, e, error)) warning = "the update history was not written: " + error;
  } catch (const std::exception& ex) {
    warning = std::string("the update history was not written: ") + ex.what();
  }
  if (!warning.empty()) debug_printf("%s\n", warning.c_str());
  std::lock_guard lock(history_lock_);
  history_warning_ = warning;
}

bool device_controller::record_interrupted_attempt() {
  std::lock_guard lock(attempt_lock_);
  if (!attempt_.job || attempt_.recorded) return false;
  const int result = attempt_.procedure_result;
  if (attempt_.stage == attempt_stage::written && !procedure_finished(result))
    record_attempt_locked(*attempt_.job, result, attempt_.job->current_version, attempt_.started_ms, false);
  else
    record_attempt_locked(*attempt_.job, kOk, attempt_.job->current_version, attempt_.started_ms, true);
  return true;
}

void device_controller::update_worker(const std::shared_ptr<update_job>& shared_job) {
  update_job& job = *shared_job;
  // The attempt is over for its record on every way out.
  struct attempt_scope {
    device_controller& c;
    ~attempt_scope() {
      std::lock_guard lock(c.attempt_lock_);
      c.attempt_ = attempt{};
    }
  } scope{*this};
  try {
    const std::int64_t started_ms = now_ms();
    {
      std::lock_guard lock(attempt_lock_);
      attempt_ = attempt{shared_job, started_ms};
    }
    std::string new_version = job.current_version;
    bool stopped = false;
    update_warning warning = update_warning::none;
    int status = run_update(job, new_version, stopped, warning);
    {
      std::lock_guard lock(attempt_lock_);
      if (!attempt_.recorded) record_attempt_locked(job, status, new_version, started_ms, stopped, warning);
    }
    if (updating_.load() && is_live_listener(job.result_window)) {
      {
        std::lock_guard lock(state_lock_);
        state_.current_version = new_version;
        state_.last_update_warning = warning;
      }
      if (status == kOk)
        post_event(job.result_window, events::update_finished{});
      else
        post_event(job.result_window, events::update_failed{failure_reason::failed, status});
    }
    updating_.exchange(false);
    job.firmware.reset();
  } catch (...) {
    // An exception out of the procedure ends the attempt as a failure; it is still recorded.
    try {
      std::lock_guard lock(attempt_lock_);
      if (attempt_.job && !attempt_.recorded)
        record_attempt_locked(job, kUpdateException, job.current_version, attempt_.started_ms, false);
    } catch (...) {
    }
    if (updating_.load())
      post_event(job.result_window, events::update_failed{failure_reason::failed, kUpdateException});
    updating_.exchange(false);
  }
}

}  // namespace zr
