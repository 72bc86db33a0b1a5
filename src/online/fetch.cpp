// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/fetch.hpp"

#include <new>

#include "platform/http_client.hpp"
#include "platform/output_file.hpp"
#include "platform/utf8_path.hpp"

namespace zr {

namespace {

// The go-on test of the cancellable fetch; null flags count as "not given".
std::function<bool()> go_on_test(const std::atomic<bool>* a, const std::atomic<bool>* b) {
  // An empty function stands for "never cancel": the callers test `go_on &&` before calling it, so
  // a fetch with no flags runs to its end.
  if (!a && !b) return {};
  // Captures the pointers, not the values, so each call sees the flags as they are at that moment.
  // Both flags must therefore outlive the fetch.
  return [a, b] { return (a && a->load()) || (b && b->load()); };
}

// Swapping with a temporary gives the storage back, which clear() would not do. A failed download
// thus keeps none of its reserved memory.
void discard(std::vector<std::uint8_t>& bytes) { std::vector<std::uint8_t>().swap(bytes); }

// Callers need not test for a null `failure`; without one this does nothing. A later note
// overwrites an earlier one.
void note_failure(const fetch_options& options, const std::string& url, const std::string& cause) {
  if (!options.failure) return;
  options.failure->url = url;
  options.failure->host = url_host(url);
  options.failure->cause = cause;
}

// Into memory, 200 only. `go_on` (may be empty) is also asked before each piece.
bool fetch_into(const std::string& url, std::vector<std::uint8_t>& bytes, const std::function<bool()>& go_on,
                const fetch_options& options) {
  discard(bytes);
  bool ok = false;
  try {
    http_request request;
    request.url = url;
    request.max_body_bytes = options.max_bytes;
    request.keep_going = go_on;
    request.on_response = [&](const http_response_info& info) {
      if (info.status != 200) return false;
      // Checked against the cap first, so the reservation is bounded.
      if (info.content_length) {
        // The max_size() test matters where size_t is narrower than the 64-bit length: it keeps
        // the cast below from cutting the value. With no announced length nothing is reserved, and
        // the cap rests on max_body_bytes.
        if (*info.content_length > options.max_bytes || *info.content_length > bytes.max_size()) return false;
        bytes.reserve(static_cast<std::size_t>(*info.content_length));
        // Must follow reserve(), which may move the storage. A body no longer than announced then
        // fits without reallocation, so this address stays valid while the pieces are appended.
        current_http_client().prepare_body_buffer(bytes.data(), bytes.capacity());
      }
      return true;
    };
    request.on_body = [&](const std::uint8_t* data, std::size_t size) {
      // With a go-on test, a delivery of 10,000 bytes is taken as 4,096, 4,096 and 1,808, with the
      // test run before each piece, so a large delivery cannot delay cancellation.
      while (size > 0) {
        if (go_on && !go_on()) return false;
        const std::size_t piece = size < kFetchPieceBytes ? size : kFetchPieceBytes;
        // Written as a subtraction because adding the piece to the current size could wrap around.
        if (piece > bytes.max_size() - bytes.size()) return false;
        bytes.insert(bytes.end(), data, data + piece);
        data += piece;
        size -= piece;
      }
      return true;
    };
    if (options.progress) request.on_progress = options.progress;
    request.connect_timeout_ms = options.connect_timeout_ms;
    const http_result result = current_http_client().get(request);
    ok = result.complete() && result.status == 200;
    if (!ok) note_failure(options, url, http_failure_cause(result));
  } catch (...) {  // an allocation failure while the body arrives
    ok = false;
    note_failure(options, url, "out of memory");
  }
  // Pieces may already have been appended when the fetch fails, so the partial body is dropped
  // here.
  if (!ok) discard(bytes);
  return ok;
}

}  // namespace

std::string describe(const fetch_failure& f, bool with_url) {
  // A failure with host "h", cause "HTTP 404" and URL "u" reads "h: HTTP 404", or "h: HTTP 404
  // (u)" with the URL. An empty host is replaced by the URL.
  std::string text = (f.host.empty() ? f.url : f.host) + ": " + f.cause;
  if (with_url && !f.url.empty()) text += " (" + f.url + ")";
  return text;
}

bool fetch_url(const std::string& url, std::vector<std::uint8_t>& bytes) {
  fetch_options options;
  options.max_bytes = kListSizeCap;
  return fetch_url_with(url, bytes, options);
}

bool fetch_url_with(const std::string& url, std::vector<std::uint8_t>& bytes, const fetch_options& options) {
  return fetch_into(url, bytes, {}, options);
}

bool fetch_url_cancellable(const std::string& url, std::vector<std::uint8_t>& bytes,
                           const std::atomic<bool>* keep_running, const std::atomic<bool>* keep_running_2) {
  // The default options allow kFileSizeCap, not the smaller kListSizeCap that fetch_url sets.
  return fetch_url_cancellable_with(url, bytes, keep_running, keep_running_2, fetch_options{});
}

bool fetch_url_cancellable_with(const std::string& url, std::vector<std::uint8_t>& bytes,
                                const std::atomic<bool>* keep_running, const std::atomic<bool>* keep_running_2,
                                const fetch_options& options) {
  // Needed although fetch_into also clears: the early return for a cancelled start never gets that
  // far, and old contents must not survive it.
  discard(bytes);
  const auto go_on = go_on_test(keep_running, keep_running_2);
  if (go_on && !go_on()) {
    note_failure(options, url, "cancelled");
    return false;
  }
  if (!fetch_into(url, bytes, go_on, options)) return false;
  // Asks once more because a flag may have dropped after the last piece. The emptiness test
  // belongs to this variant only; fetch_url_with accepts an empty 200.
  if ((go_on && !go_on()) || bytes.empty()) {
    // When the body is empty and the flags have dropped as well, "empty answer" is the cause
    // given.
    note_failure(options, url, bytes.empty() ? "empty answer" : "cancelled");
    discard(bytes);
    return false;
  }
  return true;
}

std::string download_url_to_file(const std::string& url, const std::string& path) {
  return download_url_to_file_with(url, path, fetch_options{});
}

std::string download_url_to_file_with(const std::string& url, const std::string& path, const fetch_options& options) {
  // The returned path is the success signal, so an empty path could not be told from failure.
  if (path.empty()) return {};
  bool ok = false;
  try {
    output_file file;
    // A target that may not be replaced is refused before anything is requested.
    if (!file.check(utf8_path(path))) {
      note_failure(options, url, "the file " + path + " may not be replaced");
      return {};
    }
    bool created = false;
    // Separates trouble with the local file from trouble with the transfer. Both end the request,
    // and this flag decides which cause is noted at the end.
    bool write_failed = false;
    http_request request;
    request.url = url;
    request.max_body_bytes = options.max_bytes;
    // The file is made only once a 200 has come, so other answers leave nothing behind.
    request.on_response = [&](const http_response_info& info) {
      if (info.status != 200) return false;
      if (info.content_length && *info.content_length > options.max_bytes) return false;
      created = file.create();
      write_failed = !created;
      return created;
    };
    request.on_body = [&](const std::uint8_t* data, std::size_t size) {
      if (file.write(data, size)) return true;
      write_failed = true;
      return false;
    };
    if (options.progress) request.on_progress = options.progress;
    request.connect_timeout_ms = options.connect_timeout_ms;
    const http_result result = current_http_client().get(request);
    ok = result.complete() && result.status == 200 && created;
    // The commit comes only after a complete 200, which is what keeps a broken transfer from
    // replacing a file already at `path`. A failed commit is reported as a write failure, since
    // the transfer itself went well.
    if (ok && !file.commit()) {
      ok = false;
      write_failed = true;
    }
    if (!ok)
      note_failure(options, url,
                   write_failed ? "the file " + path + " could not be written" : http_failure_cause(result));
  } catch (...) {
    ok = false;
    note_failure(options, url, "out of memory");
  }
  return ok ? path : std::string();
}

}  // namespace zr
