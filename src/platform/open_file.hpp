// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// std::fopen by a path object: the path's own characters reach the system (on Windows its
// wide form, so names with non-ASCII letters open). Modes as fopen's, "x" included.
#include <cstdio>
#include <filesystem>

namespace zr {

std::FILE* open_file(const std::filesystem::path& path, const char* mode);

}  // namespace zr
