// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <cstdlib>
#include <system_error>

#include "platform/text.hpp"

namespace zr {

void instance_lock::release() {
  if (handle_ == kNone) return;
  // Closing the only descriptor of the open file lets the flock go.
  ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

instance_lock::result instance_lock::try_take_at(const std::filesystem::path& file, std::string& error) {
  if (held()) return result::taken;
  // Not inherited by the programs this one starts (an installer), never a link someone put in
  // its place (the shared temporary folder), and never waiting on a FIFO.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    error = "cannot open " + file.string() + ": " +
            (errno == ELOOP ? std::string("it is a symbolic link") : error_text(errno));
    return result::failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    error = "cannot use " + file.string() + ": it is not a regular file of this user";
    return result::failed;
  }
  int status = 0;
  do {
    status = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (status != 0 && errno == EINTR);
  if (status != 0) {
    const int lock_errno = errno;
    ::close(fd);
    if (lock_errno == EWOULDBLOCK) return result::busy;
    error = "cannot lock " + file.string() + ": " + error_text(lock_errno);
    return result::failed;
  }
  handle_ = fd;
  return result::taken;
}

std::filesystem::path instance_lock_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (runtime && *runtime == '/' && std::filesystem::is_directory(runtime, ec))
    return std::filesystem::path(runtime) / "zr-updater.lock";
  return std::filesystem::path("/tmp") / ("zr-updater-" + std::to_string(::geteuid()) + ".lock");
}

}  // namespace zr
