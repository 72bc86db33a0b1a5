// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/open_file.hpp"

namespace zr {

// Opens through fopen, so a failure returns null with the reason in errno.
std::FILE* open_file(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace zr
