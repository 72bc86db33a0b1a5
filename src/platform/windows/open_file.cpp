// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/open_file.hpp"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

namespace zr {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  std::wstring wide_mode;
  bool exclusive = false;
  for (const char* c = mode; *c; ++c) {
    if (*c == 'x')
      exclusive = true;
    else
      wide_mode.push_back(static_cast<wchar_t>(*c));
  }
  // The system C library's fopen knows no "x": an exclusive creation is an open of its own.
  if (exclusive) {
    int flags = _O_CREAT | _O_EXCL | _O_NOINHERIT | (std::strchr(mode, 'b') ? _O_BINARY : _O_TEXT);
    flags |= std::strchr(mode, '+') ? _O_RDWR : _O_WRONLY;
    const int fd = ::_wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* f = ::_wfdopen(fd, wide_mode.c_str());
    if (!f) ::_close(fd);
    return f;
  }
  return ::_wfopen(path.c_str(), wide_mode.c_str());
}

}  // namespace zr
