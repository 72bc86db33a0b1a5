// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a file that a user handed in (a manifest, a block, a container) without letting it
// decide how much is read: anything but a regular file is refused before it is opened (a FIFO
// would block, a device never end), and so is a file larger than the caller's limit, from
// its size alone.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zr {

// Empty when `path` is a regular file of at most `limit` bytes (its size then in size_out),
// else why not, as a whole sentence: "cannot read x: ...". `limit_text` names the limit in
// that sentence ("the 256 MiB a container may hold").
std::string check_input_file(const std::filesystem::path& path, std::uint64_t limit, const std::string& limit_text,
                             std::uint64_t& size_out);

// check_input_file, then the whole file. A file that grows past the limit while it is read is
// refused as well, so `bytes` never holds more than the limit.
bool read_input_file(const std::filesystem::path& path, std::uint64_t limit, const std::string& limit_text,
                     std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace zr
