// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/camera_volume.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/clock.hpp"
#include "platform/open_file.hpp"
#include "platform/utf8_path.hpp"

namespace zr::emu {

namespace {
// Compares text up to a separator, so with root /a/b the path /a/b/c matches but /a/bc does not.
bool under(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root.back() == '/' || path[root.size()] == '/'));
}
}  // namespace

class emulated_file final : public file_writer {
 public:
  emulated_file(emulated_volumes& owner, std::FILE* f) : owner_(owner), f_(f) {}
  // Closes a file dropped without finish; after finish the pointer is null and nothing is left to
  // close.
  ~emulated_file() override {
    if (f_) (void)std::fclose(f_);
  }

  long long write(const std::uint8_t* data, std::size_t n, int& error) override {
    std::size_t take = n;
    {
      std::lock_guard lock(owner_.mutex_);
      // Logged before the limits and faults apply, so it holds the size asked for, even for a
      // write that fails.
      owner_.write_sizes_.push_back(n);
      if (owner_.write_limit > 0) take = std::min(take, owner_.write_limit);
      if (owner_.fail_after_bytes >= 0) {
        const long long room = owner_.fail_after_bytes - written_;
        if (room <= 0) {
          error = EIO;
          return -1;
        }
        // The write that crosses the mark is cut short and the following one fails. With a mark of
        // 100 and 80 bytes written, a request for 50 writes 20, and the next call returns EIO.
        take = std::min<std::size_t>(take, static_cast<std::size_t>(room));
      }
    }
    const std::size_t put = std::fwrite(data, 1, take, f_);
    written_ += static_cast<long long>(put);
    if (put == 0 && take > 0) {
      error = EIO;
      return -1;
    }
    return static_cast<long long>(put);
  }

  bool finish(int& error) override {
    int injected;
    {
      std::lock_guard lock(owner_.mutex_);
      injected = owner_.finish_error;
    }
    // The file is closed even when an error is injected, so the handle is not leaked; the injected
    // error takes precedence over one from closing.
    const bool closed = std::fclose(f_) == 0;
    f_ = nullptr;
    if (injected) {
      error = injected;
      return false;
    }
    if (!closed) {
      error = EIO;
      return false;
    }
    return true;
  }

 private:
  emulated_volumes& owner_;
  std::FILE* f_;
  long long written_ = 0;
};

int emulated_volumes::add(std::string root, bool removable, bool mounted) {
  std::lock_guard lock(mutex_);
  volumes_.push_back(volume{std::move(root), removable, mounted ? now_ms() : -1});
  return static_cast<int>(volumes_.size()) - 1;
}

void emulated_volumes::mount(int index, std::int64_t at_ms) {
  std::lock_guard lock(mutex_);
  // A future time hides the volume until then, even if it was mounted before. An index out of
  // range throws.
  volumes_.at(static_cast<std::size_t>(index)).mounted_from = at_ms;
}

void emulated_volumes::unmount(int index) {
  std::lock_guard lock(mutex_);
  volumes_.at(static_cast<std::size_t>(index)).mounted_from = -1;
}

bool emulated_volumes::is_mounted(int index) const {
  std::lock_guard lock(mutex_);
  return mounted_locked(volumes_.at(static_cast<std::size_t>(index)));
}

const std::string& emulated_volumes::root(int index) const {
  std::lock_guard lock(mutex_);
  return volumes_.at(static_cast<std::size_t>(index)).root;
}

int emulated_volumes::files_created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

int emulated_volumes::files_removed() const {
  std::lock_guard lock(mutex_);
  return removed_;
}

std::vector<std::size_t> emulated_volumes::write_sizes() const {
  std::lock_guard lock(mutex_);
  return write_sizes_;
}

bool emulated_volumes::mounted_locked(const volume& v) const {
  // With mounted_from at 5000 the volume is absent at 4999 and present at 5000.
  return v.mounted_from >= 0 && now_ms() >= v.mounted_from;
}

bool emulated_volumes::reachable_locked(const std::string& path) const {
  // A path outside every volume counts as reachable; one inside nested volumes needs all of them
  // mounted.
  for (const volume& v : volumes_)
    if (under(path, v.root) && !mounted_locked(v)) return false;
  return true;
}

std::vector<std::string> emulated_volumes::removable_volumes() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const volume& v : volumes_)
    if (v.removable && mounted_locked(v)) out.push_back(v.root);
  std::sort(out.begin(), out.end());
  return out;
}

bool emulated_volumes::directory_exists(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  return reachable_locked(path) && std::filesystem::is_directory(utf8_path(path), ec);
}

std::unique_ptr<file_writer> emulated_volumes::create_file(const std::string& path, int& error) {
  std::lock_guard lock(mutex_);
  if (!reachable_locked(path)) {
    error = ENOENT;
    return nullptr;
  }
  if (create_error) {
    error = create_error;
    return nullptr;
  }
  std::FILE* f = open_file(utf8_path(path), "wb");
  if (!f) {
    error = errno ? errno : EIO;
    return nullptr;
  }
  ++created_;
  return std::make_unique<emulated_file>(*this, f);
}

bool emulated_volumes::remove_file(const std::string& path) {
  std::lock_guard lock(mutex_);
  ++removed_;
  std::error_code ec;
  return std::filesystem::remove(utf8_path(path), ec);
}

}  // namespace zr::emu
