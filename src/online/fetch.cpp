#include "online/fetch.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <random>
#include <system_error>

#include "platform/http_client.hpp"

namespace zr {

namespace {

// The go-on test of the cancellable fetch; null flags count as "not given".
std::function<bool()> go_on_test(const std::atomic<bool>* a, const std::atomic<bool>* b) {
  if (!a && !b) return {};
  return [a, b] { return (a && a->load()) || (b && b->load()); };
}

void discard(std::vector<std::uint8_t>& bytes) { std::vector<std::uint8_t>().swap(bytes); }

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
        if (*info.content_length > options.max_bytes || *info.content_length > bytes.max_size()) return false;
        bytes.reserve(static_cast<std::size_t>(*info.content_length));
        current_http_client().prepare_body_buffer(bytes.data(), bytes.capacity());
      }
      return true;
    };
    request.on_body = [&](const std::uint8_t* data, std::size_t size) {
      while (size > 0) {
        if (go_on && !go_on()) return false;
        const std::size_t piece = size < kFetchPieceBytes ? size : kFetchPieceBytes;
        if (piece > bytes.max_size() - bytes.size()) return false;
        bytes.insert(bytes.end(), data, data + piece);
        data += piece;
        size -= piece;
      }
      return true;
    };
    if (options.progress) request.on_progress = options.progress;
    const http_result result = current_http_client().get(request);
    ok = result.complete() && result.status == 200;
  } catch (...) {  // an allocation failure while the body arrives
    ok = false;
  }
  if (!ok) discard(bytes);
  return ok;
}

// A fresh name beside `path` that no other download uses.
std::FILE* create_temporary_beside(const std::filesystem::path& path, std::filesystem::path& temporary) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path dir = path.parent_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.part", static_cast<unsigned long long>(random()));
    temporary = dir / ("." + path.filename().string() + suffix);
    // "x": never take over a file that is already there.
    if (std::FILE* f = std::fopen(temporary.c_str(), "wbx")) return f;
    if (errno != EEXIST) break;
  }
  // The names tried belong to someone else: the caller must not remove them.
  temporary.clear();
  return nullptr;
}

}  // namespace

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
  return fetch_url_cancellable_with(url, bytes, keep_running, keep_running_2, fetch_options{});
}

bool fetch_url_cancellable_with(const std::string& url, std::vector<std::uint8_t>& bytes,
                                const std::atomic<bool>* keep_running, const std::atomic<bool>* keep_running_2,
                                const fetch_options& options) {
  discard(bytes);
  const auto go_on = go_on_test(keep_running, keep_running_2);
  if (go_on && !go_on()) return false;
  if (!fetch_into(url, bytes, go_on, options)) return false;
  if ((go_on && !go_on()) || bytes.empty()) {
    discard(bytes);
    return false;
  }
  return true;
}

std::string download_url_to_file(const std::string& url, const std::string& path) {
  return download_url_to_file_with(url, path, fetch_options{});
}

std::string download_url_to_file_with(const std::string& url, const std::string& path, const fetch_options& options) {
  if (path.empty()) return {};
  std::filesystem::path temporary;
  std::FILE* file = nullptr;
  bool ok = false;
  try {
    const std::filesystem::path target(path);
    http_request request;
    request.url = url;
    request.max_body_bytes = options.max_bytes;
    // The file is made only once a 200 has come, so other answers leave nothing behind.
    request.on_response = [&](const http_response_info& info) {
      if (info.status != 200) return false;
      if (info.content_length && *info.content_length > options.max_bytes) return false;
      file = create_temporary_beside(target, temporary);
      return file != nullptr;
    };
    request.on_body = [&](const std::uint8_t* data, std::size_t size) {
      return std::fwrite(data, 1, size, file) == size;
    };
    if (options.progress) request.on_progress = options.progress;
    const http_result result = current_http_client().get(request);
    ok = result.complete() && result.status == 200 && file != nullptr;
    if (file) {
      if (std::fclose(file) != 0) ok = false;
      file = nullptr;
    }
    if (ok) {
      std::error_code ec;
      std::filesystem::rename(temporary, target, ec);
      ok = !ec;
    }
  } catch (...) {
    ok = false;
  }
  if (file) std::fclose(file);
  if (!ok && !temporary.empty()) {
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
  }
  return ok ? path : std::string();
}

}  // namespace zr
