// SPDX-License-Identifier: GPL-3.0-or-later
// Removable volumes on Linux: the mounts of /proc/self/mountinfo whose block device (or the
// disk a partition belongs to) says removable in sysfs. Only volumes the desktop has mounted
// are seen; nothing is mounted here.
#include "platform/volumes.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace zr {

namespace {

std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool is_removable_device(unsigned major, unsigned minor) {
  const std::string link = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  char resolved[PATH_MAX];
  if (!::realpath(link.c_str(), resolved)) return false;
  std::string dir = resolved;
  struct stat st;
  // A partition's own directory holds "partition"; its disk is the directory above.
  if (::stat((dir + "/partition").c_str(), &st) == 0) {
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    dir.resize(slash);
  }
  const std::string flag = read_text_file(dir + "/removable");
  return !flag.empty() && flag[0] == '1';
}

class fd_writer final : public file_writer {
 public:
  explicit fd_writer(int fd) : fd_(fd) {}
  ~fd_writer() override {
    if (fd_ >= 0) ::close(fd_);
  }

  long long write(const std::uint8_t* data, std::size_t n, int& error) override {
    for (;;) {
      const ssize_t r = ::write(fd_, data, n);
      if (r >= 0) return r;
      if (errno == EINTR) continue;
      error = errno;
      return -1;
    }
  }

  bool finish(int& error) override {
    bool ok = true;
    if (::fsync(fd_) != 0) {
      error = errno;
      ok = false;
    }
    // close() reports write-back errors too; it is not retried after EINTR on Linux.
    if (::close(fd_) != 0 && ok) {
      error = errno;
      ok = false;
    }
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

class linux_volume_service final : public volume_service {
 public:
  std::vector<std::string> removable_volumes() override {
    return removable_mounts_from_mountinfo(read_text_file("/proc/self/mountinfo"), is_removable_device);
  }

  bool directory_exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::unique_ptr<file_writer> create_file(const std::string& path, int& error) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    return std::make_unique<fd_writer>(fd);
  }

  bool remove_file(const std::string& path) override { return ::unlink(path.c_str()) == 0; }
};

}  // namespace

volume_service& system_volume_service() {
  static linux_volume_service service;
  return service;
}

}  // namespace zr
