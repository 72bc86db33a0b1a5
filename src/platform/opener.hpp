// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands a downloaded file to the desktop, which opens it with the program the user has chosen
// for its type (a package installer for a .deb). The file is named by an argument of its own,
// never through a shell, so no character of a path can become a command.
#include <string>

#include "platform/service.hpp"

namespace zr {

class file_opener {
 public:
  virtual ~file_opener() = default;
  // True once the desktop has taken the file; false with a sentence in error when the opener
  // could not be started or refused the file.
  virtual bool open_file(const std::string& path, std::string& error) = 0;
};

// The installed opener, or one that opens nothing.
file_opener& current_file_opener();
file_opener* set_file_opener(file_opener* opener);
using scoped_file_opener = scoped_service<file_opener, set_file_opener>;

inline bool open_with_desktop(const std::string& path, std::string& error) {
  return current_file_opener().open_file(path, error);
}

// The platform's own opener (xdg-open on Linux); install_platform_services() installs it.
file_opener& system_file_opener();

}  // namespace zr
