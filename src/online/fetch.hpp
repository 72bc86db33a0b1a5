// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The three fetches of the updater: a list into memory, a list or firmware container into
// memory with cancellation, and the installer into a file. They show nothing themselves:
// failure is false or the empty text, and the caller chooses the popup. Only status 200
// counts, and the body is never read for any other status.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zr {

// Inclusive size caps: a version list, and a firmware container or installer.
inline constexpr std::uint64_t kListSizeCap = 1ull << 20;
inline constexpr std::uint64_t kFileSizeCap = 256ull << 20;

// The go-on test of the cancellable fetch runs before each piece of this size is taken.
inline constexpr std::size_t kFetchPieceBytes = 4096;

// Bytes received so far and the announced total (nothing when the server sent no length).
using fetch_progress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// Why a fetch failed, for the front ends' lines and the debug channel (the popups do not use it).
struct fetch_failure {
  std::string url;
  std::string host;   // "firmware.example" or "127.0.0.1:4443"
  std::string cause;  // "HTTP 404", "certificate not trusted", "connection refused", "timed out", ...
};
// "HOST: CAUSE", with the URL after it when asked for.
std::string describe(const fetch_failure& failure, bool with_url = false);

struct fetch_options {
  std::uint64_t max_bytes = kFileSizeCap;
  fetch_progress progress;              // may be empty
  fetch_failure* failure = nullptr;     // filled when the fetch fails (left alone otherwise)
  std::int64_t connect_timeout_ms = 0;  // 0: the client's own
};

// Fills `bytes` (cleared first) with the whole body. An empty 200 is success. A body over
// `max_bytes` fails.
bool fetch_url(const std::string& url, std::vector<std::uint8_t>& bytes);
bool fetch_url_with(const std::string& url, std::vector<std::uint8_t>& bytes, const fetch_options& options);

// The same with cancellation: the go-on test passes while either given flag is set, or when
// neither is given. It runs before the request, before each 4,096-byte piece, after the last
// piece, and at least once a second while the server sends nothing; a failed test discards
// `bytes`. An empty 200 is failure. Any failure leaves `bytes` empty.
bool fetch_url_cancellable(const std::string& url, std::vector<std::uint8_t>& bytes,
                           const std::atomic<bool>* keep_running, const std::atomic<bool>* keep_running_2);
bool fetch_url_cancellable_with(const std::string& url, std::vector<std::uint8_t>& bytes,
                                const std::atomic<bool>* keep_running, const std::atomic<bool>* keep_running_2,
                                const fetch_options& options);

// Downloads into `path`: `path` on success (also for an empty body), the empty text on
// failure. The body goes to a temporary file beside `path` (beside its final target when it is
// a symbolic link, which stays) that is renamed into place only once all of it has arrived; on
// failure the temporary file is removed and a file already at `path` stays as it was. A
// directory, a device, a FIFO or a socket at `path` is refused before the request.
std::string download_url_to_file(const std::string& url, const std::string& path);
std::string download_url_to_file_with(const std::string& url, const std::string& path, const fetch_options& options);

}  // namespace zr
