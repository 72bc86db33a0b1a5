// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line's arguments as UTF-8 text. Windows hands main() its arguments in the ANSI
// code page, which holds few of the letters a file name may have: there they are read again
// from the system's wide command line. Elsewhere they are main()'s own.
#include <string>
#include <vector>

namespace zr {

class utf8_arguments {
 public:
  utf8_arguments(int argc, char** argv);
  utf8_arguments(const utf8_arguments&) = delete;
  utf8_arguments& operator=(const utf8_arguments&) = delete;
  int argc() const { return static_cast<int>(text_.size()); }
  // argv()[argc()] is null, as main()'s.
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> pointers_;
};

}  // namespace zr
