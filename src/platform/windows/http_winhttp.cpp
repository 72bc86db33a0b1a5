// SPDX-License-Identifier: GPL-3.0-or-later
// WinHTTP rather than WinINet: WinINet is made for interactive programs (its per-user cache,
// dialogs, no use from services) while WinHTTP is made for programs that fetch on their own
// threads, keeps no cache to bypass (what the reload and no-cache-write flags are for), gives the
// server's certificate and per-request certificate flags, and runs under Wine for the tests.
// The body is still taken in binary and fresh from the server: WINHTTP_FLAG_REFRESH asks proxies
// on the way for a fresh answer ("Pragma" and "Cache-Control: no-cache"), as the reload flag did.
//
// The blocking WinHTTP calls run on a transfer thread of their own; the caller's thread asks the
// go-on test, calls every callback of the request, and hands the body over in pieces through one
// buffer. A cancel therefore returns at once, even while a call waits on a silent server (closing
// a handle from another thread does not end a waiting call under Wine, and could close a handle
// value that another request has been given meanwhile); the transfer thread ends on its own at
// its next return, at the latest after the receive time-out.
#include "platform/windows/http_winhttp.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/loopback.hpp"
#include "platform/windows/http_certificate.hpp"
#include "platform/windows/wide_text.hpp"
#include "zr/build_config.hpp"

namespace zr {

namespace {

// An unreachable server must fail instead of holding the window.
constexpr DWORD kConnectTimeoutMs = 15000;
// A server that sends nothing for this long, mid-body or before its answer, fails the fetch.
constexpr DWORD kStallTimeoutMs = 30000;
// Enough for a moved server; a loop ends as a failure.
constexpr int kMaxRedirects = 5;
// The piece handed from the transfer thread to the caller: the only buffer of the body.
constexpr DWORD kPieceBytes = 256 * 1024;
// The go-on test is asked at least this often.
constexpr auto kPollInterval = std::chrono::milliseconds(200);

struct handle_closer {
  void operator()(HINTERNET h) const { ::WinHttpCloseHandle(h); }
};
using unique_internet = std::unique_ptr<void, handle_closer>;

struct url_parts {
  INTERNET_SCHEME scheme = INTERNET_SCHEME_HTTPS;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query
};

bool split_url(const std::wstring& url, url_parts& out) {
  if (url.empty() || url.find(L'\0') != std::wstring::npos) return false;
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof c;
  c.dwSchemeLength = static_cast<DWORD>(-1);
  c.dwHostNameLength = static_cast<DWORD>(-1);
  c.dwUrlPathLength = static_cast<DWORD>(-1);
  c.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &c)) return false;
  if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return false;
  if (!c.lpszHostName || c.dwHostNameLength == 0) return false;
  out.scheme = c.nScheme;
  out.host.assign(c.lpszHostName, c.dwHostNameLength);
  out.port = c.nPort;
  out.path.assign(c.lpszUrlPath ? c.lpszUrlPath : L"", c.lpszUrlPath ? c.dwUrlPathLength : 0);
  if (c.lpszExtraInfo) out.path.append(c.lpszExtraInfo, c.dwExtraInfoLength);
  if (out.path.empty()) out.path = L"/";
  return true;
}

// A Location header against the URL that gave it: absolute, scheme-relative, absolute-path or
// relative to the current path's folder.
std::wstring resolve_location(const url_parts& base, const std::wstring& location) {
  if (location.find(L"://") != std::wstring::npos) return location;
  const std::wstring scheme = base.scheme == INTERNET_SCHEME_HTTPS ? L"https:" : L"http:";
  if (location.rfind(L"//", 0) == 0) return scheme + location;
  // The port always, also the scheme's default: the same request either way.
  const std::wstring authority = scheme + L"//" + base.host + L":" + std::to_wstring(base.port);
  if (!location.empty() && location.front() == L'/') return authority + location;
  std::wstring folder = base.path.substr(0, base.path.find(L'?'));
  folder = folder.substr(0, folder.rfind(L'/') + 1);
  return authority + folder + location;
}

// The Linux client's, so a server sees one program.
const std::wstring& user_agent() {
  static const std::wstring agent = win::widen(std::string("ZRSeriesUpdater/") + build::kProjectVersion);
  return agent;
}

std::wstring ca_file_setting() {
  const std::wstring name = win::widen(kCaFileVariable);
  const DWORD n = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (n <= 1) return {};
  std::wstring value(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(name.c_str(), value.data(), n);
  value.resize(got < n ? got : 0);
  return value;
}

// What the transfer thread and the caller share; the transfer thread may outlive the call.
struct shared_state {
  std::mutex mutex;
  std::condition_variable changed;
  bool abandoned = false;  // the caller has gone: stop at the next return
  // The current hop's connection (and TLS handshake) stands once its request is being sent;
  // until then the connect time-out runs from when the hop began.
  bool connected = false;
  std::chrono::steady_clock::time_point hop_started = std::chrono::steady_clock::now();
  // The final answer's head, once.
  bool head_ready = false;
  int status = 0;
  std::optional<std::uint64_t> content_length;
  // One piece of the body, waiting for the caller.
  std::vector<std::uint8_t> piece;
  bool piece_ready = false;
  // The end of the transfer.
  bool done = false;
  http_error error = http_error::none;
};

// Flags the status callback looks at; WinHTTP holds its address while the request lives.
struct callback_context {
  std::shared_ptr<shared_state> state;
  // WinHTTP refused the server's certificate (it says so apart from the failed call).
  bool certificate_refused = false;
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  if (context == 0) return;
  auto* c = reinterpret_cast<callback_context*>(context);  // NOLINT(performance-no-int-to-ptr): WinHTTP's context
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE) {
    c->certificate_refused = true;
    return;
  }
  if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST) return;
  const std::lock_guard<std::mutex> lock(c->state->mutex);
  c->state->connected = true;
  c->state->changed.notify_all();
}

http_error error_of_winhttp(DWORD code, bool headers_seen) {
  // NOLINTBEGIN(bugprone-branch-clone): several codes are one kind
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return http_error::host_not_found;
    case ERROR_WINHTTP_CANNOT_CONNECT: return http_error::connection_refused;
    case ERROR_WINHTTP_TIMEOUT: return headers_seen ? http_error::stalled : http_error::timed_out;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return http_error::certificate;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return http_error::tls;
    case ERROR_WINHTTP_CONNECTION_ERROR: return headers_seen ? http_error::cut_short : http_error::connect;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL: return http_error::bad_url;
    case ERROR_WINHTTP_REDIRECT_FAILED: return http_error::redirect_refused;
    default: return http_error::transport;
  }
  // NOLINTEND(bugprone-branch-clone)
}

class transfer_thread {
 public:
  transfer_thread(std::shared_ptr<shared_state> state, std::wstring url, DWORD connect_timeout_ms)
      : state_(std::move(state)), url_(std::move(url)), connect_timeout_ms_(connect_timeout_ms) {}

  void run() {
    const http_error error = fetch();
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->done = true;
    state_->error = error;
    state_->changed.notify_all();
  }

 private:
  bool abandoned() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->abandoned;
  }

  http_error fetch() {
    const std::wstring ca_file = ca_file_setting();
    std::wstring url = url_;
    for (int hop = 0;; ++hop) {
      url_parts parts;
      if (!split_url(url, parts)) return http_error::bad_url;
      // The request's own scheme was checked by the caller; a redirect goes to https alone.
      if (hop > 0 && parts.scheme != INTERNET_SCHEME_HTTPS) return http_error::redirect_refused;
      {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->connected = false;
        state_->hop_started = std::chrono::steady_clock::now();
      }
      std::wstring location;
      const http_error error = one_request(parts, ca_file, location);
      if (error != http_error::none || location.empty()) return error;
      if (hop == kMaxRedirects) return http_error::redirect_refused;
      url = resolve_location(parts, location);
    }
  }

  // One request; a redirect leaves its target in `location` and hands nothing to the caller.
  http_error one_request(const url_parts& parts, const std::wstring& ca_file, std::wstring& location) {
    // Outlives the request handle, which holds its address.
    callback_context context{state_};
    // A proxy would carry a plain loopback request off this machine and answer it from its own.
    const bool loopback = is_loopback_host(win::narrow(parts.host));
    unique_internet session;
    if (loopback)
      session.reset(::WinHttpOpen(user_agent().c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
    else {
      // The system's proxy settings; Windows before 8.1 knows only WinHTTP's own.
      session.reset(::WinHttpOpen(user_agent().c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
      if (!session)
        session.reset(::WinHttpOpen(user_agent().c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session) return http_error::transport;
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
    protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
#endif
    if (!::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      ::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
    const auto connect_ms = static_cast<int>(connect_timeout_ms_);
    const auto stall_ms = static_cast<int>(kStallTimeoutMs);
    if (!::WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, stall_ms, stall_ms)) return http_error::transport;

    const unique_internet connection(::WinHttpConnect(session.get(), parts.host.c_str(), parts.port, 0));
    if (!connection) return error_of_winhttp(::GetLastError(), false);
    const bool secure = parts.scheme == INTERNET_SCHEME_HTTPS;
    const unique_internet request(::WinHttpOpenRequest(connection.get(), L"GET", parts.path.c_str(), nullptr,
                                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                       WINHTTP_FLAG_REFRESH | (secure ? WINHTTP_FLAG_SECURE : 0)));
    if (!request) return error_of_winhttp(::GetLastError(), false);
    HINTERNET r = request.get();

    // Redirects are followed here, so that each hop's scheme and certificate are checked.
    DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!::WinHttpSetOption(r, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects))
      return http_error::transport;
    // No connection outlives its request: a pooled one (Wine pools them for the whole process)
    // would carry a certificate accepted under one request's flags into another's.
    DWORD no_keep_alive = WINHTTP_DISABLE_KEEP_ALIVE;
    if (!::WinHttpSetOption(r, WINHTTP_OPTION_DISABLE_FEATURE, &no_keep_alive, sizeof no_keep_alive))
      return http_error::transport;
    // The wait for the answer's head has a time-out of its own (90 s by default).
    DWORD head_timeout = kStallTimeoutMs;
    ::WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_timeout, sizeof head_timeout);
    if (secure && !ca_file.empty()) {
      // Only these three checks are handed over to the CA file's check below, which runs before
      // the caller sees anything of the answer; WinHTTP still checks the rest of the handshake.
      DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                    SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
      if (!::WinHttpSetOption(r, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags)) return http_error::transport;
    }
    ::WinHttpSetStatusCallback(r, &on_status, WINHTTP_CALLBACK_FLAG_SEND_REQUEST | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                               0);
    auto context_value = reinterpret_cast<DWORD_PTR>(&context);
    ::WinHttpSetOption(r, WINHTTP_OPTION_CONTEXT_VALUE, &context_value, sizeof context_value);

    if (!::WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(r, nullptr)) {
      const DWORD code = ::GetLastError();
      if (context.certificate_refused || code == ERROR_WINHTTP_SECURE_FAILURE) return http_error::certificate;
      return error_of_winhttp(code, false);
    }
    if (abandoned()) return http_error::cancelled;

    if (secure && !ca_file.empty()) {
      PCCERT_CONTEXT cert = nullptr;
      DWORD size = sizeof cert;  // NOLINT(bugprone-sizeof-expression): WinHTTP fills in the pointer
      if (!::WinHttpQueryOption(r, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert)
        return http_error::certificate;
      const auto verdict = win::check_server_certificate(cert, ca_file, parts.host);
      ::CertFreeCertificateContext(cert);
      if (verdict != win::certificate_verdict::trusted) return http_error::certificate;
    }

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                               &status, &size, WINHTTP_NO_HEADER_INDEX))
      return http_error::transport;
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      wchar_t buffer[4096];
      DWORD bytes = sizeof buffer;
      if (::WinHttpQueryHeaders(r, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, buffer, &bytes,
                                WINHTTP_NO_HEADER_INDEX) &&
          bytes > 0) {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->status = static_cast<int>(status);
        location.assign(buffer, bytes / sizeof(wchar_t));
        return http_error::none;
      }
    }
    std::optional<std::uint64_t> length;
    wchar_t length_text[32];
    DWORD length_size = sizeof length_text;
    if (::WinHttpQueryHeaders(r, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text, &length_size,
                              WINHTTP_NO_HEADER_INDEX)) {
      const std::wstring text(length_text, length_size / sizeof(wchar_t));
      if (!text.empty() && text.find_first_not_of(L"0123456789") == std::wstring::npos && text.size() <= 19)
        length = std::stoull(text);
    }
    {
      const std::lock_guard<std::mutex> lock(state_->mutex);
      state_->status = static_cast<int>(status);
      state_->content_length = length;
      state_->head_ready = true;
      state_->changed.notify_all();
    }
    return read_body(r, length);
  }

  http_error read_body(HINTERNET r, std::optional<std::uint64_t> length) {
    std::vector<std::uint8_t> buffer(kPieceBytes);
    std::uint64_t received = 0;
    for (;;) {
      // Asked first: a plain read waits until its whole buffer is full, not for the first bytes.
      DWORD available = 0;
      if (!::WinHttpQueryDataAvailable(r, &available)) return error_of_winhttp(::GetLastError(), true);
      DWORD got = 0;
      if (available > 0 && !::WinHttpReadData(r, buffer.data(), std::min(available, kPieceBytes), &got))
        return error_of_winhttp(::GetLastError(), true);
      if (got == 0) {
        if (length && received < *length) return http_error::cut_short;
        return http_error::none;
      }
      received += got;
      std::unique_lock<std::mutex> lock(state_->mutex);
      state_->changed.wait(lock, [&] { return !state_->piece_ready || state_->abandoned; });
      if (state_->abandoned) return http_error::cancelled;
      state_->piece.assign(buffer.begin(), buffer.begin() + got);
      state_->piece_ready = true;
      state_->changed.notify_all();
    }
  }

  std::shared_ptr<shared_state> state_;
  std::wstring url_;
  DWORD connect_timeout_ms_;
};

// The caller's side of one transfer: every callback of the request runs here.
class supervisor {
 public:
  explicit supervisor(const http_request& request) : request_(request) {}

  bool keep_going() {
    if (!request_.keep_going) return true;
    try {
      if (request_.keep_going()) return true;
    } catch (...) {
    }
    return false;
  }

  http_result run(const std::wstring& url) {
    auto state = std::make_shared<shared_state>();
    state->piece.reserve(kPieceBytes);
    const DWORD connect_ms = request_.connect_timeout_ms > 0
                                 ? static_cast<DWORD>(std::min<std::int64_t>(request_.connect_timeout_ms, 0x7fffffff))
                                 : kConnectTimeoutMs;
    try {
      std::thread([state, url, connect_ms] { transfer_thread(state, url, connect_ms).run(); }).detach();
    } catch (...) {
      result_.error = http_error::transport;
      return result_;
    }
    bool responded = false;
    std::optional<std::uint64_t> total;
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
      state->changed.wait_for(lock, kPollInterval,
                              [&] { return (state->head_ready && !responded) || state->piece_ready || state->done; });
      // Callbacks run without the lock, so the transfer thread reads on meanwhile.
      if (state->head_ready && !responded) {
        responded = true;
        result_.status = state->status;
        total = state->content_length;
        lock.unlock();
        const http_error e = respond(total);
        lock.lock();
        if (e != http_error::none) return abandon(*state, lock, e);
        continue;
      }
      if (state->piece_ready) {
        // The piece stays taken while the sink works, so the transfer thread reads on into its
        // own buffer meanwhile and then waits; the one buffer goes back for the next piece.
        std::vector<std::uint8_t> piece;
        piece.swap(state->piece);
        lock.unlock();
        const http_error e = take(piece, total);
        piece.clear();
        lock.lock();
        state->piece.swap(piece);
        state->piece_ready = false;
        state->changed.notify_all();
        if (e != http_error::none) return abandon(*state, lock, e);
        continue;
      }
      if (state->done) break;
      lock.unlock();
      const bool go_on = keep_going();
      lock.lock();
      if (!go_on) return abandon(*state, lock, http_error::cancelled);
      if (!state->connected && !state->done &&
          std::chrono::steady_clock::now() - state->hop_started >= std::chrono::milliseconds(connect_ms))
        return abandon(*state, lock, http_error::timed_out);
    }
    if (!responded) result_.status = state->status;  // a redirect's, when one was refused
    result_.error = state->error;
    return result_;
  }

 private:
  http_result abandon(shared_state& state, std::unique_lock<std::mutex>&, http_error error) {
    state.abandoned = true;
    state.changed.notify_all();
    result_.error = error;
    return result_;
  }

  http_error respond(const std::optional<std::uint64_t>& total) {
    if (total && *total > request_.max_body_bytes) return http_error::too_large;
    const http_response_info info{result_.status, total};
    try {
      if (request_.on_response && !request_.on_response(info)) return http_error::refused_by_sink;
    } catch (...) {
      return http_error::refused_by_sink;
    }
    return http_error::none;
  }

  http_error take(const std::vector<std::uint8_t>& piece, const std::optional<std::uint64_t>& total) {
    if (!keep_going()) return http_error::cancelled;
    if (piece.size() > request_.max_body_bytes - result_.body_bytes) return http_error::too_large;
    try {
      if (request_.on_body && !request_.on_body(piece.data(), piece.size())) return http_error::refused_by_sink;
      result_.body_bytes += piece.size();
      if (request_.on_progress) request_.on_progress(result_.body_bytes, total);
    } catch (...) {
      return http_error::refused_by_sink;
    }
    return http_error::none;
  }

  const http_request& request_;
  http_result result_;
};

}  // namespace

http_result winhttp_client::get(const http_request& request) {
  http_result result;
  const std::wstring url = win::widen(request.url);
  url_parts parts;
  if (request.url.find('\0') != std::string::npos || url.empty() || !split_url(url, parts)) {
    result.error = http_error::bad_url;
    return result;
  }
  const bool plain = parts.scheme == INTERNET_SCHEME_HTTP;
  if (plain && !is_loopback_host(win::narrow(parts.host))) {
    result.error = http_error::bad_url;
    return result;
  }
  supervisor s(request);
  if (!s.keep_going()) {
    result.error = http_error::cancelled;
    return result;
  }
  return s.run(url);
}

}  // namespace zr
