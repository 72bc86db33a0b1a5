// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/executable_path.hpp"

#include <unistd.h>

#include <string>
#include <vector>

namespace zr {

std::string executable_directory() {
  // readlink does not report truncation, so grow the buffer until the link fits with room left.
  std::vector<char> buf(512);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<std::size_t>(n));
      std::size_t cut = path.rfind(kPathSeparator);
      if (cut == std::string::npos) return {};
      return cut == 0 ? std::string(1, kPathSeparator) : path.substr(0, cut);
    }
    if (buf.size() >= 65536) return {};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace zr
