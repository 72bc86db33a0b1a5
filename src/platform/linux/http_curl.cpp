// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/http_curl.hpp"

#include <curl/curl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/loopback.hpp"
#include "zr/build_config.hpp"

namespace zr {

namespace {

// An unreachable server must fail instead of holding the window.
constexpr long kConnectTimeoutSeconds = 15;
// A server that stalls mid-body: below this many bytes a second for this long fails the fetch.
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 30;
// Enough for a moved server; a loop ends as a failure.
constexpr long kMaxRedirects = 5;
// libcurl's 16 KiB default costs throughput on 100+ MiB containers.
constexpr long kReceiveBufferBytes = 512 * 1024;
// Below this a body buffer is not worth a large-page hint.
constexpr std::size_t kLargeBufferBytes = 8u << 20;
// The prefaulting thread works ahead of the writer in steps of this size.
constexpr std::size_t kPrefaultStepBytes = 4u << 20;
// Faults a fresh body buffer in on a second thread while the body arrives, so the receiving
// thread does not stop to have each new page zeroed. The contents are not touched, so racing
// the writer is harmless; the thread ends with the transfer.
class prefaulter {
 public:
  ~prefaulter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void start(std::uintptr_t begin, std::uintptr_t end) {
    if (thread_.joinable()) return;
    try {
      thread_ = std::thread([this, begin, end] {
        for (std::uintptr_t at = begin; at < end && !stop_.load(std::memory_order_relaxed); at += kPrefaultStepBytes) {
          const std::size_t n = std::min<std::uintptr_t>(kPrefaultStepBytes, end - at);
          // NOLINTNEXTLINE(performance-no-int-to-ptr): page addresses inside the caller's buffer
          if (madvise(reinterpret_cast<void*>(at), n, MADV_POPULATE_WRITE) != 0) return;  // older kernel
        }
      });
    } catch (...) {  // no thread: the writer faults the pages in itself
    }
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The prefaulter of the transfer running on this thread, for prepare_body_buffer.
thread_local prefaulter* t_active_prefaulter = nullptr;

void global_init_once() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ok;
}

struct url_parts {
  std::string scheme;
  std::string host;
};

bool split_url(const std::string& url, url_parts& out) {
  if (url.find('\0') != std::string::npos) return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
  if (ok) {
    out.scheme = scheme;
    out.host = host;
  }
  curl_free(scheme);
  curl_free(host);
  return ok;
}

struct transfer {
  explicit transfer(const http_request& r) : request(r) {}
  const http_request& request;
  CURL* easy = nullptr;
  bool responded = false;
  bool cancelled = false;
  bool too_large = false;
  bool refused = false;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;

  // Called before the first body piece, or after the transfer when the body was empty.
  bool respond() {
    responded = true;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) total = static_cast<std::uint64_t>(length);
    if (total && *total > request.max_body_bytes) {
      too_large = true;
      return false;
    }
    http_response_info info{static_cast<int>(code), total};
    try {
      if (request.on_response && !request.on_response(info)) refused = true;
    } catch (...) {
      refused = true;
    }
    return !refused;
  }

  bool keep_going() {
    if (!request.keep_going) return true;
    try {
      if (request.keep_going()) return true;
    } catch (...) {
    }
    cancelled = true;
    return false;
  }
};

std::size_t on_write(char* data, std::size_t, std::size_t size, void* user) {
  auto& t = *static_cast<transfer*>(user);
  if (!t.responded && !t.respond()) return 0;
  if (size > t.request.max_body_bytes - t.received) {
    t.too_large = true;
    return 0;
  }
  try {
    if (t.request.on_body && !t.request.on_body(reinterpret_cast<const std::uint8_t*>(data), size)) {
      t.refused = true;
      return 0;
    }
    t.received += size;
    if (t.request.on_progress) t.request.on_progress(t.received, t.total);
  } catch (...) {
    t.refused = true;
    return 0;
  }
  return size;
}

// libcurl calls this at least once a second even while nothing arrives, so a cleared go-on
// flag ends a stalled transfer within a second.
int on_xferinfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<transfer*>(user)->keep_going() ? 0 : 1;
}

http_error error_of(CURLcode code, const transfer& t) {
  if (t.cancelled) return http_error::cancelled;
  if (t.too_large) return http_error::too_large;
  if (t.refused) return http_error::refused_by_sink;
  switch (code) {
    case CURLE_OK: return http_error::none;
    case CURLE_FILESIZE_EXCEEDED: return http_error::too_large;
    case CURLE_PARTIAL_FILE: return http_error::cut_short;
    case CURLE_URL_MALFORMAT: return http_error::bad_url;
    case CURLE_UNSUPPORTED_PROTOCOL:  // the request's own scheme was checked before
    case CURLE_TOO_MANY_REDIRECTS: return http_error::redirect_refused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return http_error::host_not_found;
    case CURLE_COULDNT_CONNECT: return http_error::connection_refused;
    case CURLE_OPERATION_TIMEDOUT: return t.responded || t.received ? http_error::stalled : http_error::timed_out;
    // CURLE_SSL_CACERT is the same code as CURLE_PEER_FAILED_VERIFICATION in current libcurl.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return http_error::certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM: return http_error::tls;
    default: return http_error::transport;
  }
}

}  // namespace

curl_http_client::curl_http_client() { global_init_once(); }

void curl_http_client::prepare_body_buffer(void* data, std::size_t size) {
  if (!data || size < kLargeBufferBytes) return;
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end <= begin) return;
  // Both only cost or save time: a refused hint changes nothing.
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // NOLINT(performance-no-int-to-ptr)
  if (t_active_prefaulter) t_active_prefaulter->start(begin, end);
}
http_result curl_http_client::get(const http_request& request) {
  global_init_once();
  http_result result;
  url_parts parts;
  if (!split_url(request.url, parts)) {
    result.error = http_error::bad_url;
    return result;
  }
  const bool plain = parts.scheme == "http";
  const bool loopback = is_loopback_host(parts.host);
  if (!(parts.scheme == "https" || (plain && loopback))) {
    result.error = http_error::bad_url;
    return result;
  }

  transfer t(request);
  if (!t.keep_going()) {
    result.error = http_error::cancelled;
    return result;
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) {
    result.error = http_error::transport;
    return result;
  }
  t.easy = easy.get();
  CURL* e = easy.get();

  // There is no local cache to skip; this asks proxies on the way for a fresh answer too.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Cache-Control: no-cache"), &curl_slist_free_all);
  static const std::string user_agent = std::string("ZRSeriesUpdater/") + build::kProjectVersion;

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
  // A proxy would carry a plain loopback request off this machine and answer it from its own.
  if (loopback) curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (const char* ca = std::getenv(kCaFileVariable); ca && *ca) {
    curl_easy_setopt(e, CURLOPT_CAINFO, ca);
    // Without this the system's certificate folder would still be trusted beside the file.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  if (request.connect_timeout_ms > 0)
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout_ms));
  else
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent.c_str());
  if (request.max_body_bytes > 0 &&
      request.max_body_bytes <=
          static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max()))  // 0 would mean "no limit" to libcurl
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_xferinfo);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);

  CURLcode code;
  {
    prefaulter prefault;
    prefaulter* const outer = t_active_prefaulter;
    t_active_prefaulter = &prefault;
    code = curl_easy_perform(e);
    t_active_prefaulter = outer;
  }
  if (code == CURLE_OK && !t.responded) t.respond();

  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  result.status = static_cast<int>(status);
  result.error = error_of(code, t);
  result.body_bytes = t.received;
  return result;
}

}  // namespace zr
