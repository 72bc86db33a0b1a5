// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/arguments.hpp"

#include <windows.h>
// Needs the types of <windows.h> before it.
#include <shellapi.h>

#include "platform/windows/wide_text.hpp"

namespace zr {

// Rebuilds the arguments as UTF-8 from the wide command line, or copies argv when Windows cannot
// split it.
utf8_arguments::utf8_arguments(int argc, char** argv) {
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) text_.push_back(win::narrow(wide[i]));
    ::LocalFree(wide);
  } else {
    text_.assign(argv, argv + argc);
  }
  // Taken once text_ is complete, since its growth would move the strings.
  for (std::string& a : text_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
}

}  // namespace zr
