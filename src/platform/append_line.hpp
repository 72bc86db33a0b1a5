// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Appends one line to a log file that several processes may write at once: the file is opened
// for appending and the line goes out in one write, so lines of two writers never interleave.
#include <filesystem>
#include <string>
#include <string_view>

namespace zr {

// A file whose last line has no end gets one first, in the same write.
// Creates the missing folders (owner only) and the file (owner read/write). False with a
// sentence naming the path in `error` when the line could not be written whole.
bool append_line(const std::filesystem::path& path, std::string_view line, std::string& error);

}  // namespace zr
