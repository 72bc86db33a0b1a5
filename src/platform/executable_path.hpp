// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the running program file lives: the products file and the fonts sit beside it.
#include <string>

namespace zr {

// The directory of the running executable, without a trailing separator (except for the root);
// empty when the platform cannot tell.
std::string executable_directory();

// The separator between path parts on this platform.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace zr
