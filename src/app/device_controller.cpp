// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/device_controller.hpp"

#include <fstream>

#include <filesystem>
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
#include "platform/sha256.hpp"
#include "platform/text.hpp"

namespace zr {

namespace {

constexpr std::int64_t kDetectPollMs = 500;
constexpr std::size_t kVersionBufferSize = 256;
// The post-update wait when no version is expected: as long as the ordinary wait.
constexpr std::int64_t kRestartSettleMs = 3000;
constexpr int kVersionAttempts = 20;
constexpr std::int64_t kVersionAttemptGapMs = 1000;

// Reads slot 1 into a text; the buffer is terminated within its size before it is widened, so
// a procedure that fills all 256 bytes cannot make the conversion run past it.
bool read_version_text(const product_record* product, std::uint16_t product_id, std::string& out) {
  out.clear();
  if (!product || !product->handler || !product->handler->read_version) return false;
  char buffer[kVersionBufferSize] = {};
  int status = product->handler->read_version(product_id, buffer, static_cast<int>(sizeof buffer));
  buffer[sizeof buffer - 1] = '\0';
  if (status != 0) return false;
  out = to_display_text(buffer);
  return true;
}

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
std::atomic<DeviceController*> g_instance{nullptr};
}  // namespace

DeviceController& DeviceController::Instance() {
  static DeviceController controller;
  g_instance.store(&controller, std::memory_order_release);
  return controller;
}

void DeviceController::WaitForInstanceWorkers() {
  if (DeviceController* c = g_instance.load(std::memory_order_acquire)) c->WaitForAllWorkers();
}

DeviceController::DeviceController(controller_services s, int join_limit_ms)
    : historyPath(default_history_path()), services(std::move(s)), joinLimitMs(join_limit_ms) {
  if (services.base_url) baseUrl = services.base_url();
  if (services.register_handlers) services.register_handlers();
}

DeviceController::~DeviceController() { WaitForAllWorkers(); }

void DeviceController::WaitForAllWorkers() {
  StopAllWorkers();
  // A worker still blocked in a device or network call is waited for without a limit: its
  // thread object must not be destroyed while it runs.
  detectWorker.join();
  downloadWorker.join();
  updateWorker.join();
}

std::uint64_t DeviceController::DiscardCachedFirmware() {
  std::lock_guard lock(firmwareLock);
  cachedFirmware.reset();
  return ++downloadGeneration;
}

bool DeviceController::AnyWorkerAlive() {
  bool alive = false;
  for (app::worker_slot* slot : {&detectWorker, &downloadWorker, &updateWorker})
    if (!slot->join_for(0)) alive = true;
  return alive;
}

void DeviceController::StopAllWorkers() {
  DiscardCachedFirmware();
  detecting.exchange(false);
  updating.exchange(false);
  downloading.exchange(false);
  detectWorker.join_for(joinLimitMs);
  downloadWorker.join_for(joinLimitMs);
  updateWorker.join_for(joinLimitMs);
}

void DeviceController::StopDetection() {
  detecting.exchange(false);
  detectWorker.join_for(joinLimitMs);
}

void DeviceController::StopUpdate() {
  updating.exchange(false);
  updateWorker.join_for(joinLimitMs);
}

void DeviceController::StopDownload() {
  downloading.exchange(false);
  downloadWorker.join_for(joinLimitMs);
}

void DeviceController::ResetDeviceState() {
  DiscardCachedFirmware();
  if (AnyWorkerAlive()) return;
  currentVersion.clear();
  latestVersion.clear();
  identity = device_identity{};
  versionInfo = firmware_list_result{};
  selectedFirmwarePath.clear();
  selectedEntry = -1;
  versionListFetched = false;
  productId = 0;
  upToDate = false;
  detecting.exchange(false);
  updating.exchange(false);
  downloading.exchange(false);
}

bool DeviceController::HasCachedFirmware() {
  std::lock_guard lock(firmwareLock);
  return cachedFirmware != nullptr;
}

std::uint64_t DeviceController::DownloadGeneration() {
  std::lock_guard lock(firmwareLock);
  return downloadGeneration;
}

std::uint16_t DeviceController::FindKnownProduct() {
  std::uint16_t id = services.find_any_product();
  return id != 0 && services.find_product(id) != nullptr ? id : 0;
}

std::string DeviceController::chosen_firmware_path() const {
  if (!selectedFirmwarePath.empty()) return selectedFirmwarePath;
  return versionInfo.entries.empty() ? std::string() : versionInfo.entries.front().file;
}

const firmware_list_entry* DeviceController::SelectedEntry() const {
  const std::string path = chosen_firmware_path();
  if (selectedEntry >= 0 && static_cast<std::size_t>(selectedEntry) < versionInfo.entries.size() &&
      versionInfo.entries[static_cast<std::size_t>(selectedEntry)].file == path)
    return &versionInfo.entries[static_cast<std::size_t>(selectedEntry)];
  for (const auto& entry : versionInfo.entries)
    if (entry.file == path) return &entry;
  return nullptr;
}

std::string DeviceController::expected_version() const {
  // The entry being installed decides what the restarted headset must report; with the first
  // entry picked this is latestVersion.
  const firmware_list_entry* entry = SelectedEntry();
  return entry ? entry->version : latestVersion;
}

int DeviceController::StartDetection(window_id window) {
  if (AnyWorkerAlive()) return kStartBusy;
  DiscardCachedFirmware();
  targetWindow.store(window);
  detecting.exchange(true);
  updating.exchange(false);
  downloading.exchange(false);
  if (!detectWorker.start([this] { detection_worker(); })) {
    detecting.exchange(false);
    return kStartNoThread;
  }
  return kStartOk;
}

int DeviceController::StartDownload(window_id window) {
  if (AnyWorkerAlive()) return kStartBusy;
  try {
    auto job = std::make_shared<DownloadJob>();
    job->generation = DiscardCachedFirmware();
    job->productId = productId;
    job->firmwarePath = chosen_firmware_path();
    job->url = file_url(baseUrl, job->firmwarePath);
    job->resultWindow = window;
    targetWindow.store(window);
    detecting.exchange(false);
    updating.exchange(false);
    downloading.exchange(true);
    if (!downloadWorker.start([this, job] { download_worker(*job); })) {
      downloading.exchange(false);
      return kStartNoThread;
    }
    return kStartOk;
  } catch (...) {
    downloading.exchange(false);
    return kStartNoThread;
  }
}

void DeviceController::FinishDownload() {
  {
    std::lock_guard lock(firmwareLock);
    ++downloadGeneration;
  }
  downloading.exchange(false);
  downloadWorker.join_for(joinLimitMs);
}

int DeviceController::StartUpdate(window_id window) {
  if (AnyWorkerAlive()) return kStartBusy;
  lastUpdateWarning = update_warning::none;
  try {
    auto job = std::make_shared<UpdateJob>();
    job->productId = productId;
    if (!localFirmwarePath.empty()) {
      job->firmwarePath = localFirmwarePath;
      job->localFile = true;
    } else {
      job->firmwarePath = chosen_firmware_path();
    }
    if (!expectedVersionOverride.empty()) {
      job->expectedVersion = expectedVersionOverride;
    } else if (job->localFile) {
      // Only the list's entry for this headset says which version the file should bring; with
      // no list, or none for this product, the wait takes what the restarted headset reports.
      if (versionListFetched && versionInfo.found) job->expectedVersion = expected_version();
      job->acceptAnyVersion = job->expectedVersion.empty();
    } else {
      job->expectedVersion = expected_version();
    }
    job->currentVersion = currentVersion;
    job->currentVersionText = currentVersionText;
    job->resultWindow = window;
    {
      std::lock_guard lock(firmwareLock);
      ++downloadGeneration;
      std::unique_ptr<CachedFirmware> taken = std::move(cachedFirmware);
      if (taken && !job->localFile && taken->productId == job->productId && taken->firmwarePath == job->firmwarePath)
        job->firmware = std::move(taken);
    }
    targetWindow.store(window);
    updating.exchange(true);
    detecting.exchange(false);
    downloading.exchange(false);
    if (!updateWorker.start([this, job] { update_worker(job); })) {
      updating.exchange(false);
      return kStartNoThread;
    }
    return kStartOk;
  } catch (...) {
    updating.exchange(false);
    return kStartNoThread;
  }
}

void DeviceController::detection_worker() {
  try {
    upToDate = false;
    currentVersion.clear();
    currentVersionText.clear();
    latestVersion.clear();
    identity = device_identity{};
    versionListFetched = false;

    std::string raw;
    while (detecting.load()) {
      productId = onlyProduct == 0                                                      ? services.find_any_product()
                  : services.product_attached && services.product_attached(onlyProduct) ? onlyProduct
                                                                                        : std::uint16_t{0};
      // A failed read counts as the version "0", which is as unusable as no text.
      std::string text;
      bool usable = false;
      if (productId != 0) {
        const product_record* product = services.find_product(productId);
        if (product && product->handler && product->handler->read_version)
          usable = read_version_text(product, productId, text) && !text.empty() && text != "0" && text != "0.0";
      }
      if (usable) {
        raw = text;
        currentVersion = normalize_version(raw);
        currentVersionText = raw;
        break;
      }
      sleep_ms(kDetectPollMs);
    }
    if (!detecting.load()) return;

    identity = services.read_device_identity(productId, raw);

    std::vector<std::uint8_t> list;
    fetch_failure failure;
    fetch_options list_options{kListSizeCap, {}};
    list_options.failure = &failure;
    bool fetched =
        services.fetch_url_cancellable(firmware_list_url(baseUrl), list, &detecting, &downloading, list_options);
    listFetchFailure = fetched ? fetch_failure{} : failure;
    if (!fetched) debug_printf("firmware list not fetched: %s\n", describe(failure, true).c_str());
    // Without the list an offline update goes on, but not once it has been told to stop.
    if (!fetched && (!listOptional || !detecting.load())) {
      if (detecting.load()) post_message(targetWindow.load(), UM_DETECT_FAILED, 0, 0);
      detecting.exchange(false);
      return;
    }
    versionListFetched = fetched;

    std::string name = services.read_device_name(modelName);
    // For hd_01's chips an empty name means that the headset gave no usable answer.
    if ((productId == kHd01Primary || productId == kHd01Secondary) && name.empty()) {
      productId = 0;
      if (detecting.load()) post_message(targetWindow.load(), UM_DETECT_FAILED, 0, 0);
      detecting.exchange(false);
      return;
    }

    versionInfo = fetched ? parse_firmware_list(list, name) : firmware_list_result{};
    selectedFirmwarePath = versionInfo.entries.empty() ? std::string() : versionInfo.entries.front().file;
    selectedEntry = versionInfo.entries.empty() ? -1 : 0;
    if (versionInfo.found) {
      latestVersion = versionInfo.version;
      upToDate = normalize_version(latestVersion) == normalize_version(currentVersion) && !versionInfo.files_differ;
    }
    if (detecting.load()) post_message(targetWindow.load(), UM_DETECT_DONE, 1, 0);
    detecting.exchange(false);
  } catch (...) {
    if (detecting.load()) post_message(targetWindow.load(), UM_DETECT_FAILED, 0, 0);
    detecting.exchange(false);
  }
}

void DeviceController::download_worker(DownloadJob& job) {
  try {
    auto firmware = std::make_unique<CachedFirmware>();
    firmware->productId = job.productId;
    firmware->firmwarePath = job.firmwarePath;
    bool ok = false;
    downloadFailure = fetch_failure{};
    if (!job.firmwarePath.empty() && downloading.load()) {
      fetch_failure failure;
      fetch_options download_options{kFileSizeCap, downloadProgress};
      download_options.failure = &failure;
      bool fetched = services.fetch_url_cancellable(job.url, firmware->bytes, nullptr, &downloading, download_options);
      downloadFailure = fetched ? fetch_failure{} : failure;
      if (!fetched) debug_printf("firmware not downloaded: %s\n", describe(failure, true).c_str());
      if (fetched && !firmware->bytes.empty() && downloading.load()) {
        std::lock_guard lock(firmwareLock);
        if (job.generation == downloadGeneration) {
          cachedFirmware = std::move(firmware);
          ok = true;
        }
      }
    }
    if (downloading.load() && is_live_window(job.resultWindow)) {
      if (ok)
        post_message(job.resultWindow, UM_DOWNLOAD_OK, 1, 0);
      else
        post_message(job.resultWindow, UM_DOWNLOAD_FAILED, 0, 0);
    }
    downloading.exchange(false);
  } catch (...) {
    if (downloading.load() && is_live_window(job.resultWindow))
      post_message(job.resultWindow, UM_DOWNLOAD_FAILED, 0, 0);
    downloading.exchange(false);
  }
}

bool DeviceController::wait_for_any_version(const product_record* product, std::uint16_t product_id, std::string& seen,
                                            std::string& seen_text) {
  seen.clear();
  seen_text.clear();
  sleep_ms(kRestartSettleMs);
  for (int attempt = 0; attempt < kVersionAttempts; ++attempt) {
    if (!updating.load()) return false;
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

int DeviceController::run_update(UpdateJob& job, std::string& new_version, bool& stopped, update_warning& warning) {
  firmware_source source;
  std::string path_bytes;
  bool usable = false;
  int status = kUpdateNoFirmware;
  if (job.localFile) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(job.firmwarePath, ec)) {
      path_bytes = to_path_bytes(job.firmwarePath);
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
  if (!updating.load()) {
    stopped = true;
    return status;
  }

  const product_record* product = services.find_product(job.productId);
  if (!product) return kUpdateNoFirmware;
  if (!product->handler || !product->handler->update_firmware) return kUpdateNoProcedure;
  if (procedureStarting && !procedureStarting()) {
    stopped = true;
    return kUpdateException;
  }
  set_attempt_stage(attempt_stage::writing);
  // A record's replay runs the procedure alone, between these two marks.
  note_hid_record("update", job.productId);
  int result = product->handler->update_firmware(job.productId, &source);
  note_hid_record("update_end", job.productId, result);
  set_attempt_stage(attempt_stage::written, result);
  if (procedureEnded) procedureEnded(result);
  if (result != kOk && result != kErrIm501Load && result != kErrNoUpdateProcedure) return result;
  // The headset itself was updated and is waited for; only its voice trigger is not running.
  if (result == kErrIm501Load) warning = update_warning::voice_trigger_not_loaded;

  std::string seen;
  std::string seen_text;
  bool confirmed = job.acceptAnyVersion ? wait_for_any_version(product, job.productId, seen, seen_text)
                                        : services.wait_for_version(product, job.productId, job.expectedVersion, seen,
                                                                    updating, seen_text);
  if (!seen.empty()) new_version = seen;
  // A wait cut short by a stop says nothing about the headset's version.
  if (!confirmed && !updating.load()) stopped = true;
  if (!confirmed) return kErrVersionNotConfirmed;
  // The wait confirms the primary's half of hd_01's slash pair; its secondary is judged here.
  if (product->handler->update_firmware == update_firmware_hd01 &&
      hd01_secondary_kept_version(&source, job.currentVersionText, seen_text, seen))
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
    default: return result_code_text(status);
  }
}

namespace {

constexpr std::size_t kHashPieceBytes = 256 * 1024;

std::string file_sha256(const std::string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return {};
  sha256 h;
  std::vector<char> piece(kHashPieceBytes);
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
    h.update(piece.data(), static_cast<std::size_t>(in.gcount()));
  return in.bad() ? std::string() : h.finish_hex();
}

}  // namespace

std::string DeviceController::HistoryWarning() {
  std::lock_guard lock(historyLock);
  return historyWarning;
}

void DeviceController::set_attempt_stage(attempt_stage stage, int procedure_result) {
  std::lock_guard lock(attemptLock);
  attempt.stage = stage;
  attempt.procedureResult = procedure_result;
}

namespace {

bool procedure_finished(int result) {
  return result == kOk || result == kErrIm501Load || result == kErrNoUpdateProcedure;
}

// A local file as an absolute path, so the record names it wherever it is read; "." steps go.
std::string absolute_file_name(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) return path;
  std::filesystem::path out;
  for (const auto& part : full)
    if (part != ".") out /= part;
  return out.string();
}

}  // namespace

void DeviceController::record_attempt_locked(const UpdateJob& job, int status, const std::string& new_version,
                                             std::int64_t started_ms, bool interrupted, update_warning update_warn) {
  attempt.recorded = true;
  // The update alone: the history's own work (the digest of the firmware) is not its time.
  const std::int64_t duration_ms = now_ms() - started_ms;
  std::string warning;
  try {
    history_entry e;
    e.time = history_time_now();
    e.product_id = job.productId;
    if (const product_record* p = services.find_product ? services.find_product(job.productId) : nullptr)
      e.name = p->name ? p->name : "";
    e.model = modelName;
    e.version_before = job.currentVersion;
    e.version_after = new_version;
    e.source = job.localFile ? absolute_file_name(job.firmwarePath) : job.firmwarePath;
    e.local_file = job.localFile;
    if (job.localFile)
      e.sha256 = file_sha256(job.firmwarePath);
    else if (job.firmware && !job.firmware->bytes.empty())
      e.sha256 = sha256_hex(job.firmware->bytes.data(), job.firmware->bytes.size());
    if (interrupted) {
      // The code the command line's interrupted result carries: the procedure's once it returned.
      e.outcome = kOutcomeInterrupted;
      switch (attempt.stage) {
        case attempt_stage::preparing:
          e.result = kOk;
          e.meaning = "interrupted before anything was written to the headset";
          break;
        case attempt_stage::writing:
          e.result = kOk;
          e.meaning = "interrupted while the firmware was being written; the headset may be left in its download mode";
          break;
        case attempt_stage::written:
          e.result = attempt.procedureResult;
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
    e.demo = historyMarksDemo;
    std::string error;
    // A history that cannot be written never fails the update it describes.
    if (!append_history(historyPath, e, error)) warning = "the update history was not written: " + error;
  } catch (const std::exception& ex) {
    warning = std::string("the update history was not written: ") + ex.what();
  }
  if (!warning.empty()) debug_printf("%s\n", warning.c_str());
  std::lock_guard lock(historyLock);
  historyWarning = warning;
}

bool DeviceController::RecordInterruptedAttempt() {
  std::lock_guard lock(attemptLock);
  if (!attempt.job || attempt.recorded) return false;
  const int result = attempt.procedureResult;
  if (attempt.stage == attempt_stage::written && !procedure_finished(result))
    record_attempt_locked(*attempt.job, result, attempt.job->currentVersion, attempt.startedMs, false);
  else
    record_attempt_locked(*attempt.job, kOk, attempt.job->currentVersion, attempt.startedMs, true);
  return true;
}

void DeviceController::update_worker(const std::shared_ptr<UpdateJob>& shared_job) {
  UpdateJob& job = *shared_job;
  // The attempt is over for its record on every way out.
  struct attempt_scope {
    DeviceController& c;
    ~attempt_scope() {
      std::lock_guard lock(c.attemptLock);
      c.attempt = Attempt{};
    }
  } scope{*this};
  try {
    const std::int64_t started_ms = now_ms();
    {
      std::lock_guard lock(attemptLock);
      attempt = Attempt{shared_job, started_ms};
    }
    std::string new_version = job.currentVersion;
    bool stopped = false;
    update_warning warning = update_warning::none;
    int status = run_update(job, new_version, stopped, warning);
    {
      std::lock_guard lock(attemptLock);
      if (!attempt.recorded) record_attempt_locked(job, status, new_version, started_ms, stopped, warning);
    }
    if (updating.load() && is_live_window(job.resultWindow)) {
      currentVersion = new_version;
      lastUpdateWarning = warning;
      if (status == kOk)
        post_message(job.resultWindow, UM_UPDATE_OK, 1, 0);
      else
        post_message(job.resultWindow, UM_UPDATE_FAILED, 0, status);
    }
    updating.exchange(false);
    job.firmware.reset();
  } catch (...) {
    // An exception out of the procedure ends the attempt as a failure; it is still recorded.
    try {
      std::lock_guard lock(attemptLock);
      if (attempt.job && !attempt.recorded)
        record_attempt_locked(job, kUpdateException, job.currentVersion, attempt.startedMs, false);
    } catch (...) {
    }
    if (updating.load() && is_live_window(job.resultWindow))
      post_message(job.resultWindow, UM_UPDATE_FAILED, 0, kUpdateException);
    updating.exchange(false);
  }
}

}  // namespace zr
