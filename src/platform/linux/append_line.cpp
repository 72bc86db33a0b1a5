// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/append_line.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <system_error>

#include "platform/text.hpp"

namespace zr {

namespace {

// Recurses to the parent first, so for a/b it makes a, then a/b; an empty path or an existing
// directory ends the recursion.
bool make_folders(const std::filesystem::path& folder, std::string& error) {
  if (folder.empty()) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  if (!make_folders(folder.parent_path(), error)) return false;
  // EEXIST passes because another process may create the folder after the check above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + folder.string() + ": " + error_text(errno);
    return false;
  }
  return true;
}

}  // namespace

bool append_line(const std::filesystem::path& path, std::string_view line, std::string& error) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text += '\n';
  if (!make_folders(path.parent_path(), error)) return false;
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    error = "cannot open " + path.string() + ": " + error_text(errno);
    return false;
  }
  // Non-blocking, so a FIFO in its place fails at once instead of waiting for a reader. Read
  // too, for the last byte.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "cannot write " + path.string() + ": not a regular file";
    return false;
  }
  // A last line cut short (a crash mid-line, an editor) would swallow this one: it starts on a
  // line of its own. A writer that appends in between only leaves an empty line.
  char last = '\n';
  if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') text.insert(0, 1, '\n');
  ssize_t n = 0;
  do {
    n = ::write(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  int write_errno = errno;
  bool closed = ::close(fd) == 0;
  if (n < 0 || static_cast<std::size_t>(n) != text.size()) {
    error = "cannot write " + path.string() + ": " + (n < 0 ? error_text(write_errno) : std::string("short write"));
    return false;
  }
  if (!closed) {
    error = "cannot write " + path.string() + ": " + error_text(errno);
    return false;
  }
  return true;
}

}  // namespace zr
